#include "app/run.h"

#include <gtest/gtest.h>

#include <string>

#ifdef __linux__
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>
#endif

namespace varloom {
namespace {

#ifdef __linux__
// A fresh directory as the working directory while it lives.
class WorkingDirectory {
 public:
  WorkingDirectory() {
    char old[PATH_MAX];
    old_ = getcwd(old, sizeof(old)) ? old : ".";
    char temp[] = "/tmp/varloom_run_test_XXXXXX";
    path_ = mkdtemp(temp);
    EXPECT_EQ(0, chdir(path_.c_str()));
  }
  ~WorkingDirectory() {
    EXPECT_EQ(0, chdir(old_.c_str()));
    EXPECT_EQ(0, system(("rm -rf '" + path_ + "'").c_str()));
  }

 private:
  std::string old_;
  std::string path_;
};

// Whether this process maps a file whose path ends in |name|.
bool maps(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.size() > name.size() &&
        line.compare(line.size() - name.size(), name.size(), name) == 0) {
      return true;
    }
  }
  return false;
}

// remove.def cut short while the run holds it mapped, as another process
// may do: the run fails with remove.def's read message, and the list is
// left empty, rather than a list that an entry no longer excludes.
TEST(RunTest, RemoveDefCutShortWhileItIsUsed) {
  const WorkingDirectory here;
  const long page = sysconf(_SC_PAGESIZE);
  {
    std::ofstream remove_def("remove.def");
    remove_def << "counter\n";
    for (long i = 0; i < 3 * page / 8; ++i) remove_def << "x" << i % 1000 << "\n";
  }
  ASSERT_EQ(0, mkfifo("a.map", 0600));
  // The map comes through a FIFO once remove.def is mapped and cut: the run
  // waits for it after it has read remove.def.
  std::thread writer([] {
    const int fd = open("a.map", O_WRONLY);
    for (int i = 0; i < 10000 && !maps("/remove.def"); ++i) usleep(1000);
    EXPECT_EQ(0, truncate("remove.def", 0));
    const std::string map =
        "  _counter\n                                  0000fe00         2   data ,g         1\n";
    EXPECT_EQ(static_cast<ssize_t>(map.size()), write(fd, map.data(), map.size()));
    close(fd);
  });
  const char* const argv[] = {"QBX_varloom_NOVRA", "a.map", "a.var", nullptr};
  testing::internal::CaptureStderr();
  const int status = run(3, argv);
  const std::string message = testing::internal::GetCapturedStderr();
  writer.join();
  EXPECT_EQ(1, status);
  EXPECT_EQ("Fail to read remove.def.\n", message);
  std::ifstream list("a.var", std::ios::binary);
  EXPECT_TRUE(list.good());
  EXPECT_EQ("", std::string(std::istreambuf_iterator<char>(list), {}));
}
#endif

}  // namespace
}  // namespace varloom
