#include "io/process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace varloom {
namespace {

#ifdef _WIN32
// The system's random source gives each call its own seed.
TEST(RandomSeedTest, DiffersFromCallToCall) {
  std::set<uint64_t> seeds;
  for (int i = 0; i < 8; ++i) seeds.insert(random_seed());
  EXPECT_EQ(8u, seeds.size());
}
#else
// The seed is the run's own: each process gets another one, and none is 0.
// The test program runs this test again in child processes, which print
// their seed instead.
TEST(RandomSeedTest, DiffersFromProcessToProcess) {
  if (std::getenv("VARLOOM_PRINT_SEED") != nullptr) {
    std::printf("seed %llu\n", static_cast<unsigned long long>(random_seed()));
    return;
  }
  std::set<std::string> seeds;
  constexpr int kRuns = 4;
  for (int i = 0; i < kRuns; ++i) {
    int out[2];
    ASSERT_EQ(0, pipe(out));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string filter = "--gtest_filter=RandomSeedTest.DiffersFromProcessToProcess";
    std::string brief = "--gtest_brief=1";
    char* argv[] = {const_cast<char*>("/proc/self/exe"), &filter[0], &brief[0], nullptr};
    std::string flag = "VARLOOM_PRINT_SEED=1";
    char* env[] = {&flag[0], nullptr};
    pid_t child = 0;
    ASSERT_EQ(0, posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, env));
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(out[0], buffer, sizeof(buffer))) > 0;) output.append(buffer, got);
    close(out[0]);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    const size_t at = output.find("seed ");
    ASSERT_NE(std::string::npos, at) << output;
    const std::string seed = output.substr(at + 5, output.find('\n', at) - at - 5);
    EXPECT_NE("0", seed);
    seeds.insert(seed);
  }
  EXPECT_EQ(static_cast<size_t>(kRuns), seeds.size());
}

// The standard streams that the process was started without are opened on
// the null device, input for reading and output for writing; the ones it
// has are left as they are.
TEST(OpenMissingStandardStreamsTest, TheNullDeviceInTheirPlace) {
  struct stat null_device;
  ASSERT_EQ(0, stat("/dev/null", &null_device));
  open_missing_standard_streams();  // so that the copies kept take none's place
  const int kept[3] = {dup(0), dup(1), dup(2)};
  for (const std::set<int>& closed : {std::set<int>{2}, std::set<int>{1, 2}, std::set<int>{0, 1, 2},
                                      std::set<int>{0}, std::set<int>{1}, std::set<int>{}}) {
    std::fflush(stdout);
    std::fflush(stderr);
    for (int fd : closed) close(fd);
    open_missing_standard_streams();
    struct stat st[3];
    int modes[3];
    for (int fd = 0; fd < 3; ++fd) {
      modes[fd] = fstat(fd, &st[fd]) == 0 ? fcntl(fd, F_GETFL) & O_ACCMODE : -1;
    }
    for (int fd = 0; fd < 3; ++fd) dup2(kept[fd], fd);
    std::string which;
    for (int fd : closed) which += std::to_string(fd) + " ";
    for (int fd = 0; fd < 3; ++fd) {
      const bool replaced = closed.count(fd) != 0;
      ASSERT_NE(-1, modes[fd]) << "descriptor " << fd << ", closed: " << which;
      if (!replaced) continue;
      EXPECT_TRUE(S_ISCHR(st[fd].st_mode) && st[fd].st_rdev == null_device.st_rdev)
          << "descriptor " << fd << ", closed: " << which;
      EXPECT_EQ(fd == 0 ? O_RDONLY : O_WRONLY, modes[fd])
          << "descriptor " << fd << ", closed: " << which;
    }
  }
  for (int fd : kept) close(fd);
}
#endif

}  // namespace
}  // namespace varloom
