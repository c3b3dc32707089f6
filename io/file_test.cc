#include "io/file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "io/process.h"
#include "io/text_mode.h"
#include "text/bytes.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#endif

namespace varloom {
namespace {

TEST(SameFileTest, BothPartsCount) {
  struct Row {
    FileIdentity a, b;
    bool same;
  } rows[] = {
      {{1, 10}, {1, 10}, true},
      {{1, 10}, {2, 10}, false},  // one inode number on two file
                                  // systems
      {{1, 10}, {1, 11}, false},
      {{0, 0}, {0, 0}, true},
      {{1ull << 40, 5}, {0, 5}, false},
      {{3, 1ull << 40}, {3, 0}, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.same, same_file(row.a, row.b))
        << row.a.volume << ":" << row.a.index << " and " << row.b.volume << ":" << row.b.index;
  }
}

// A file in the working directory, removed at the end of the test.
class ScratchFile {
 public:
  ScratchFile(const char* name, const std::string& content)
      : name_(name), path_(native_path(name)) {
    std::ofstream(name_, std::ios::binary) << content;
  }
  ~ScratchFile() { std::remove(name_.c_str()); }
  const NativePath& path() const { return path_; }
  std::string contents() const {
    std::ifstream in(name_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string name_;
  NativePath path_;
};

TEST(InputFileTest, ReadsSequentiallyAndAtOffsets) {
  ScratchFile file("varloom_io_test.txt", "0123456789");
  InputFile in;
  ASSERT_TRUE(in.open(file.path()));
  EXPECT_TRUE(in.seekable());
  EXPECT_EQ(10u, in.size());
  char buffer[16];
  size_t count = 0;
  ASSERT_TRUE(in.read(buffer, 4, &count));
  EXPECT_EQ("0123", std::string(buffer, count));
  ASSERT_TRUE(in.read_at(7, buffer, 16, &count));
  EXPECT_EQ("789", std::string(buffer, count));
  // The sequential position is where it was.
  ASSERT_TRUE(in.read(buffer, 16, &count));
  EXPECT_EQ("456789", std::string(buffer, count));
  ASSERT_TRUE(in.read(buffer, 16, &count));
  EXPECT_EQ(0u, count);
  ASSERT_TRUE(in.read_at(12, buffer, 16, &count));
  EXPECT_EQ(0u, count);

  FileIdentity open_identity, path_identity;
  ASSERT_TRUE(in.identity(&open_identity));
  ASSERT_TRUE(identity_of(file.path(), &path_identity));
  EXPECT_TRUE(same_file(open_identity, path_identity));
}

TEST(InputFileTest, DirectoriesAndMissingFilesDoNotOpen) {
  InputFile in;
  EXPECT_FALSE(in.open(native_path(".")));
  EXPECT_FALSE(in.open(native_path("varloom_no_such_file")));
  FileIdentity identity;
  EXPECT_FALSE(identity_of(native_path("varloom_no_such_file"), &identity));
}

// The file that writing to a path changes: on Windows also the file whose
// stream the path names, there or not; elsewhere a ":" is part of a name.
TEST(IdentityOfWrittenFileTest, TheFileOrTheFileOfItsStream) {
  ScratchFile file("varloom_written.map", "map");
  FileIdentity map;
  ASSERT_TRUE(identity_of(file.path(), &map));
  struct Row {
    const char* path;
    bool is_map;
  } rows[] = {
      {"varloom_written.map", true},
      {"./varloom_written.map", true},
#ifdef _WIN32
      {"varloom_written.map:s", true},        // a named stream, not there
      {"varloom_written.map:s:$DATA", true},  // with its type
      {"varloom_written.map::$DATA", true},   // the file's own stream
      {"VARLOOM_WRITTEN.MAP:S", true},        // in other case
      {".\\varloom_written.map:s", true},
      {"varloom_written.map. :s", true},  // the dots and blanks that the system drops
      {"varloom_written:map", false},     // a stream of another file
#else
      {"varloom_written.map:s", false},  // another file's name
#endif
      {"varloom_written.ma:s", false},
      {"varloom_no_such_file:s", false},
  };
  for (const Row& row : rows) {
    FileIdentity written;
    const bool named = identity_of_written_file(native_path(row.path), &written);
    EXPECT_EQ(row.is_map, named && same_file(map, written)) << "path " << row.path;
  }
}

TEST(ReadTextTest, WholeFile) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += static_cast<char>(i * 7);
  ScratchFile file("varloom_io_test.bin", text);
  InputFile in;
  ASSERT_TRUE(in.open(file.path(), /*no_wait=*/true));
  Bytes bytes;
  ASSERT_TRUE(read_text(&in, in.size(), &bytes));
  // Every byte value but 1A, which ends the text, in the bytes before it.
  ASSERT_NE(std::string::npos, text.find('\x1a'));
  EXPECT_TRUE(text.substr(0, text.find('\x1a')) == std::string(view_of(bytes)));
  EXPECT_FALSE(in.open(native_path("varloom_no_such_file"), /*no_wait=*/true));
}

// The text of a file mapped and read, up to its first 1A: the same bytes.
TEST(TextFileTest, MappedAndReadAgree) {
  const std::string texts[] = {
      "",
      "flags\n",
      std::string("flags\n\x1a") + "after\n",
      "\x1a",
      std::string(70000, 'e') + "\x1a" + "x",
      std::string(300000, 'k'),
  };
  for (const std::string& content : texts) {
    ScratchFile file("varloom_text_test.def", content);
    std::string got[2];
    for (bool map : {false, true}) {
      InputFile in;
      ASSERT_TRUE(in.open(file.path(), /*no_wait=*/true));
      TextFile text;
      ASSERT_TRUE(text.load(&in, map));
      EXPECT_FALSE(text.failed());
      got[map] = std::string(text.text());
    }
    EXPECT_EQ(content.substr(0, content.find('\x1a')), got[0]) << content.size() << " bytes";
    EXPECT_EQ(got[0], got[1]) << content.size() << " bytes";
  }
}

TEST(OutputFileTest, DiscardLeavesAnEmptyFile) {
  ScratchFile file("varloom_io_test.var", "old");
  OutputFile out;
  bool created = true;
  ASSERT_TRUE(out.open(file.path(), &created));
  EXPECT_FALSE(created);
  EXPECT_EQ("", file.contents());
  ASSERT_TRUE(out.write("0000fe00,counter(2),0\r\n"));
  out.discard();
  EXPECT_EQ("", file.contents());

  OutputFile again;
  ASSERT_TRUE(again.open(file.path(), &created));
  ASSERT_TRUE(again.write("abc"));
  ASSERT_TRUE(again.close());
  EXPECT_EQ("abc", file.contents());
  again.discard();  // after a close that failed, the file is cut by its name
  EXPECT_EQ("", file.contents());
}

// Only the file that open() created is removed, never one that was there.
TEST(OutputFileTest, RemovesOnlyTheFileItCreated) {
  const char* const name = "varloom_io_test_created.var";
  std::remove(name);
  OutputFile out;
  bool created = false;
  ASSERT_TRUE(out.open(native_path(name), &created));
  EXPECT_TRUE(created);
  ASSERT_TRUE(out.write("0000fe00,counter(2),0\r\n"));
  EXPECT_TRUE(out.remove_created());
  EXPECT_FALSE(std::ifstream(name).good());

  ScratchFile file("varloom_io_test_there.var", "old");
  OutputFile existing;
  ASSERT_TRUE(existing.open(file.path(), &created));
  EXPECT_FALSE(created);
  EXPECT_FALSE(existing.remove_created());
  EXPECT_TRUE(std::ifstream("varloom_io_test_there.var").good());
}

#ifndef _WIN32
// The created file is removed by the name that it got, and only while that
// name is still the file: through a link, the link is kept; a name that
// another file has taken meanwhile keeps that file.
TEST(OutputFileTest, RemovesTheCreatedFileByItsOwnName) {
  std::remove("varloom_io_test_target.var");
  std::remove("varloom_io_test_link.var");
  ASSERT_EQ(0, symlink("varloom_io_test_target.var", "varloom_io_test_link.var"));
  OutputFile out;
  bool created = false;
  ASSERT_TRUE(out.open("varloom_io_test_link.var", &created));
  EXPECT_TRUE(created);
  struct stat st;
  ASSERT_EQ(0, stat("varloom_io_test_target.var", &st));
  EXPECT_TRUE(out.remove_created());
  EXPECT_NE(0, stat("varloom_io_test_target.var", &st));
  EXPECT_EQ(0, lstat("varloom_io_test_link.var", &st));
  std::remove("varloom_io_test_link.var");

  OutputFile replaced;
  ASSERT_TRUE(replaced.open("varloom_io_test_target.var", &created));
  EXPECT_TRUE(created);
  ScratchFile other("varloom_io_test_other.var", "other");
  ASSERT_EQ(0, rename("varloom_io_test_other.var", "varloom_io_test_target.var"));
  EXPECT_FALSE(replaced.remove_created());
  std::ifstream kept("varloom_io_test_target.var");
  EXPECT_EQ("other", std::string(std::istreambuf_iterator<char>(kept), {}));
  std::remove("varloom_io_test_target.var");
}

// Files that only POSIX systems have in a working directory or in /proc.

TEST(InputFileTest, FifoWithoutWriterReadsAsEmpty) {
  const char* const name = "varloom_io_test.fifo";
  ASSERT_EQ(0, mkfifo(name, 0600));
  InputFile in;
  ASSERT_TRUE(in.open(native_path(name), /*no_wait=*/true));
  EXPECT_FALSE(in.seekable());
  char buffer[4];
  size_t count = 1;
  EXPECT_TRUE(in.read(buffer, sizeof(buffer), &count));
  EXPECT_EQ(0u, count);
  EXPECT_FALSE(in.read_at(0, buffer, sizeof(buffer), &count));
  in.close();
  unlink(name);
}

TEST(InputFileTest, FifoWriterThatComesLateIsWaitedFor) {
  const char* const name = "varloom_io_test_late.fifo";
  ASSERT_EQ(0, mkfifo(name, 0600));
  InputFile in;
  ASSERT_TRUE(in.open(native_path(name), /*no_wait=*/true));
  // A writer that is there before the read and writes a moment later: the
  // read waits for its bytes.
  std::atomic<bool> opened{false};
  std::thread writer([name, &opened] {
    const int fd = ::open(name, O_WRONLY);
    opened = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (fd >= 0) {
      if (::write(fd, "1:0\n", 4) != 4) ADD_FAILURE() << "write";
      ::close(fd);
    }
  });
  while (!opened) std::this_thread::yield();
  char buffer[8];
  size_t count = 0;
  EXPECT_TRUE(in.read(buffer, sizeof(buffer), &count));
  EXPECT_EQ("1:0\n", std::string(buffer, count));
  writer.join();
  in.close();
  unlink(name);
}

// An EINTR left in errno by an earlier call must not make a read, or a
// read at the end of the file that gives no bytes, go round again.
TEST(InputFileTest, ErrnoLeftFromBeforeDoesNotRepeatARead) {
  ScratchFile file("varloom_io_test_errno.txt", "abc");
  InputFile in;
  ASSERT_TRUE(in.open(file.path()));
  char buffer[8];
  size_t count = 0;
  errno = EINTR;
  ASSERT_TRUE(in.read(buffer, sizeof(buffer), &count));
  EXPECT_EQ("abc", std::string(buffer, count));
  errno = EINTR;
  ASSERT_TRUE(in.read(buffer, sizeof(buffer), &count));
  EXPECT_EQ(0u, count) << "read at the end";
  errno = EINTR;
  ASSERT_TRUE(in.read_at(1, buffer, sizeof(buffer), &count));
  EXPECT_EQ("bc", std::string(buffer, count));
  errno = EINTR;
  ASSERT_TRUE(in.read_at(3, buffer, sizeof(buffer), &count));
  EXPECT_EQ(0u, count) << "read_at the end";
}

// Reading the process's memory from address 0, which is never mapped, is a
// read error (EIO), not an end of file, and it is not tried again.
TEST(InputFileTest, ReadErrorsAreReported) {
  InputFile in;
  ASSERT_TRUE(in.open("/proc/self/mem"));
  char buffer[8];
  size_t count = 0;
  EXPECT_FALSE(in.read(buffer, sizeof(buffer), &count));
  EXPECT_FALSE(in.read_at(0, buffer, sizeof(buffer), &count));
  EXPECT_FALSE(in.read_at(16, buffer, sizeof(buffer), &count));
}

// A mapped file cut short while its text is read: the pages past its new
// end read as zeros, and the text says it failed, instead of the process
// ending by SIGBUS; cut to nothing, from the mapping's first byte on.
TEST(TextFileTest, FileCutShortWhileMapped) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  struct Row {
    size_t pages;  // 3 are populated at once, 5000 are not
    size_t kept;
  } rows[] = {{3, 1}, {5000, 1}, {3, 0}, {5000, 0}};
  for (const Row& row : rows) {
    ScratchFile file("varloom_text_cut.def", std::string(row.pages * page, 'm'));
    InputFile in;
    ASSERT_TRUE(in.open(file.path(), /*no_wait=*/true));
    TextFile text;
    ASSERT_TRUE(text.load(&in));
    ASSERT_EQ(row.pages * page, text.text().size());
    EXPECT_FALSE(text.failed());
    ASSERT_EQ(0, truncate("varloom_text_cut.def", static_cast<off_t>(row.kept * page)));
    size_t ms = 0;
    for (const char c : text.text()) ms += c == 'm';
    EXPECT_EQ(row.kept * page, ms) << row.pages << " pages, " << row.kept << " kept";
    EXPECT_TRUE(text.failed()) << row.pages << " pages, " << row.kept << " kept";
  }
  // The next file mapped starts afresh.
  ScratchFile file("varloom_text_cut.def", "entry\n");
  InputFile in;
  ASSERT_TRUE(in.open(file.path(), /*no_wait=*/true));
  TextFile text;
  ASSERT_TRUE(text.load(&in));
  EXPECT_EQ("entry\n", text.text());
  EXPECT_FALSE(text.failed());
}

// A second text while one is mapped is read, and its end leaves the mapped
// one as it was: a page cut off later still reads as zeros, not as SIGBUS.
TEST(TextFileTest, ATextReadWhileAnotherIsMappedLeavesItGuarded) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  ScratchFile mapped_file("varloom_text_mapped.def", std::string(3 * page, 'm'));
  ScratchFile read_file("varloom_text_read.def", "entry\n");
  InputFile in;
  ASSERT_TRUE(in.open(mapped_file.path(), /*no_wait=*/true));
  TextFile mapped;
  ASSERT_TRUE(mapped.load(&in));
  {
    InputFile other;
    ASSERT_TRUE(other.open(read_file.path(), /*no_wait=*/true));
    TextFile read;
    ASSERT_TRUE(read.load(&other));
    EXPECT_EQ("entry\n", read.text());
    EXPECT_FALSE(read.failed());
  }
  ASSERT_EQ(0, truncate("varloom_text_mapped.def", static_cast<off_t>(page)));
  size_t ms = 0;
  for (const char c : mapped.text()) ms += c == 'm';
  EXPECT_EQ(page, ms);
  EXPECT_TRUE(mapped.failed());
}

TEST(OutputFileTest, NewListReadableByAll) {
  const char* const name = "varloom_io_test_mode.var";
  std::remove(name);
  const mode_t mask = umask(022);
  OutputFile out;
  bool created = false;
  ASSERT_TRUE(out.open(native_path(name), &created));
  EXPECT_TRUE(created);
  ASSERT_TRUE(out.close());
  umask(mask);
  struct stat st;
  ASSERT_EQ(0, stat(name, &st));
  EXPECT_EQ(0644u, st.st_mode & 0777u);
  std::remove(name);
}

TEST(OutputFileTest, ReaderGoneIsAWriteErrorNotASignal) {
  ignore_write_signals();  // as the run does from its start
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  OutputFile out;
  // The pipe opened again by its name in /proc, while its reader is there.
  bool created = true;
  ASSERT_TRUE(out.open("/proc/self/fd/" + std::to_string(fds[1]), &created));
  EXPECT_FALSE(created);
  close(fds[0]);
  close(fds[1]);
  EXPECT_FALSE(out.write("0000fe00,counter(2),0\r\n"));  // SIGPIPE would end the test
  out.discard();
}
#endif

}  // namespace
}  // namespace varloom
