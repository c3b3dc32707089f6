/*
 * Checks how a fixed name becomes a native path, how a path is shown in messages, and whether a
 * path leads to a given file of the working directory. The last check needs real directories and
 * links, so a fixture moves the process into a fresh directory, and each spelling table runs there
 * twice, first without the file and then with it. Windows and other systems have their own tables,
 * because case, streams and links follow different rules.
 */
#include "io/path.h"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <fstream>
#include <vector>

namespace varloom {
namespace {

// The expected path is spelled as single characters so that the same test compiles for wide and
// for narrow paths.
TEST(NativePathTest, FixedNames) {
  EXPECT_EQ(NativePath({'v', 'a', 'r', 'l', 'o', 'o', 'm', '.', 'd', 'e', 'f'}),
            native_path("varloom.def"));
  EXPECT_EQ(NativePath(), native_path(""));
}

#ifdef _WIN32
TEST(DisplayPathTest, AnsiCodePage) {
  // One "?" is expected for each UTF-16 unit that the code page lacks: the three kana give three.
  // The backslashes between question marks keep the compiler from reading trigraphs.
  struct Row {
    std::wstring path;
    std::string shown;
  } rows[] = {
      {L"", ""},
      {L"demo.map", "demo.map"},
      {L"C:\\work\\out dir\\list.var", "C:\\work\\out dir\\list.var"},
      {L"\x30c7\x30fc\x30bf/d.map", "?\?\?/d.map"},              // Japanese
      {L"\x0434\x0430\x043d\x043d\x044b\x0435", "?\?\?\?\?\?"},  // Cyrillic
      {L"caf\x00e9.map", "caf\xe9.map"},
      {L"\xd800x", "?x"},  // a lone surrogate
  };
  // The rows are those of the Western code page, which the tests run with.
  ASSERT_EQ(1252u, GetACP());
  for (const Row& row : rows) {
    EXPECT_EQ(row.shown, display_path(row.path)) << "row shown as \"" << row.shown << "\"";
  }
}
#else
TEST(DisplayPathTest, BytesAsGiven) {
  // The last row is not valid UTF-8, so any decoding on the way would show.
  for (const std::string path : {"", "demo.map", "/tmp/\xe3\x83\x87/d.map", "\xff\x01 x"}) {
    EXPECT_EQ(path, display_path(path)) << "path \"" << path << "\"";
  }
}
#endif

// A fresh directory as the working directory while it lives.
class WorkingDirectory {
 public:
  WorkingDirectory() {
#ifdef _WIN32
    wchar_t old[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, old);
    old_ = old;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its result with a backslash, so none is added. The process id keeps
    // concurrent runs apart, but two fixtures in one process share the name, so one must be gone
    // before the next starts.
    path_ = std::wstring(temp) + L"varloom_path_test_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(path_.c_str(), nullptr);
    SetCurrentDirectoryW(path_.c_str());
    CreateDirectoryW(L"sub", nullptr);
#else
    char old[PATH_MAX];
    old_ = getcwd(old, sizeof(old)) ? old : ".";
    // mkdtemp writes the final name over the X's, which takes a writable array.
    char temp[] = "/tmp/varloom_path_test_XXXXXX";
    path_ = mkdtemp(temp);
    EXPECT_EQ(0, chdir(path_.c_str()));
    mkdir("sub", 0700);
#endif
  }
  ~WorkingDirectory() {
#ifdef _WIN32
    // Windows does not remove a directory that is a process's current one, so the process leaves
    // first.
    SetCurrentDirectoryW(old_.c_str());
    for (const wchar_t* name : {L"varloom.def", L"sub"}) {
      const std::wstring path = path_ + L"\\" + name;
      // Each name is tried as a file and as a directory, and the call that does not fit just
      // fails. RemoveDirectoryW takes only empty directories, so a test deletes whatever else it
      // creates.
      DeleteFileW(path.c_str());
      RemoveDirectoryW(path.c_str());
    }
    RemoveDirectoryW(path_.c_str());
#else
    EXPECT_EQ(0, chdir(old_.c_str()));
    EXPECT_EQ(0, system(("rm -rf '" + path_ + "'").c_str()));
#endif
  }
  const NativePath& path() const { return path_; }

 private:
  NativePath old_;
  NativePath path_;
};

// The list must not name a definition file of the working directory,
// whether that file is there or not.
TEST(NamesWorkingDirectoryFileTest, SpellingsAndLinks) {
  const WorkingDirectory here;
  struct Row {
    NativePath path;
    bool names;
  };
#ifdef _WIN32
  // A name is cut at its first colon before trailing dots and blanks go, so "varloom.def. :s"
  // matches, while "varloom:def" is a stream of "varloom". The "no_such_dir" rows resolve as text
  // to the parent directory.
  const std::vector<Row> rows = {
      {L"varloom.def", true},
      {L"VARLOOM.DEF", true},
      {L".\\varloom.def", true},
      {L"./varloom.def", true},
      {L"sub\\..\\varloom.def", true},
      {here.path() + L"\\varloom.def", true},
      {here.path() + L"/Varloom.Def", true},
      {L"varloom.def.", true},  // Windows drops trailing dots and blanks
      {L"varloom.def ", true},
      {L"varloom.def::$DATA", true},
      // A stream of the file, named or not, is written into it.
      {L"varloom.def:s", true},
      {L"varloom.def:s:$DATA", true},
      {L"VARLOOM.DEF:S", true},
      {L"varloom.def::$DATA:x", true},
      {L"varloom.def. :s", true},
      {L"sub\\..\\varloom.def:s", true},
      {here.path() + L"\\varloom.def:s", true},
      {L"sub\\varloom.def", false},
      {L"sub\\varloom.def:s", false},
      {L"varloom.def2", false},
      {L"varloom.def2:s", false},
      {L"varloom:def", false},
      {L"varloom", false},
      {L"no_such_dir\\..\\..\\varloom.def", false},
      {L"no_such_dir\\..\\..\\varloom.def:s", false},
  };
#else
  // The links are made before the file exists, so the first pass meets them dangling. "loop"
  // points to itself and never resolves.
  ASSERT_EQ(0, symlink("varloom.def", "dangling"));
  ASSERT_EQ(0, symlink(".", "here"));
  ASSERT_EQ(0, symlink((here.path() + "/varloom.def").c_str(), "absolute"));
  ASSERT_EQ(0, symlink("dangling", "chain"));
  ASSERT_EQ(0, symlink("sub/../varloom.def", "through_sub"));
  ASSERT_EQ(0, symlink("sub/varloom.def", "into_sub"));
  ASSERT_EQ(0, symlink("loop", "loop"));
  const std::vector<Row> rows = {
      {"varloom.def", true},
      {"./varloom.def", true},
      {"sub/../varloom.def", true},
      {here.path() + "/varloom.def", true},
      {here.path() + "//sub/..//varloom.def", true},
      {"dangling", true},
      {"here/varloom.def", true},
      {"absolute", true},
      {"chain", true},
      {"through_sub", true},
      {"sub/varloom.def", false},
      {"into_sub", false},
      {"Varloom.def", false},  // names differ in case here
      {"varloom.def2", false},
      {"varloom.def/", false},
      {"no_such_dir/../varloom.def", false},
      {"loop", false},
  };
#endif
  for (bool exists : {false, true}) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // rows run.
    if (exists) std::ofstream("varloom.def") << "1:0\n";
    for (const Row& row : rows) {
      EXPECT_EQ(row.names, names_working_directory_file(row.path, "varloom.def"))
          << "path \"" << display_path(row.path) << "\", file there: " << exists;
    }
  }
}

#ifdef _WIN32
// Another name of the file, where it is there: a hard link, with a stream
// part or without, names it too; its short name (8.3) where it has one.
TEST(NamesWorkingDirectoryFileTest, OtherNamesOfTheFile) {
  const WorkingDirectory here;
  std::ofstream("varloom.def") << "1:0\n";
  ASSERT_NE(0, CreateHardLinkW(L"other.def", L"varloom.def", nullptr));
  for (const wchar_t* path : {L"other.def", L"other.def:s", L"OTHER.DEF:s:$DATA"}) {
    EXPECT_TRUE(names_working_directory_file(path, "varloom.def")) << display_path(path);
  }
  wchar_t short_name[MAX_PATH];
  // Without a short name the system returns the long one, and the check below still holds.
  const DWORD length = GetShortPathNameW(L"other.def", short_name, MAX_PATH);
  ASSERT_GT(length, 0u);
  EXPECT_TRUE(names_working_directory_file(std::wstring(short_name) + L":s", "varloom.def"))
      << display_path(short_name);
  // No "remove.def" exists, so there is no identity to match.
  EXPECT_FALSE(names_working_directory_file(L"other.def:s", "remove.def"));
  // With the link gone its name leads nowhere, though "varloom.def" remains; this also lets the
  // fixture remove its directory.
  DeleteFileW(L"other.def");
  EXPECT_FALSE(names_working_directory_file(L"other.def:s", "varloom.def"));
}
#endif

}  // namespace
}  // namespace varloom
