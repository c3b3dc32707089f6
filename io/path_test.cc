#include "io/path.h"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace varloom {
namespace {

TEST(NativePathTest, FixedNames) {
  EXPECT_EQ(NativePath({'v', 'a', 'r', 'l', 'o', 'o', 'm', '.', 'd', 'e', 'f'}),
            native_path("varloom.def"));
  EXPECT_EQ(NativePath(), native_path(""));
}

#ifdef _WIN32
TEST(DisplayPathTest, AnsiCodePage) {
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
  for (const std::string path : {"", "demo.map", "/tmp/\xe3\x83\x87/d.map", "\xff\x01 x"}) {
    EXPECT_EQ(path, display_path(path)) << "path \"" << path << "\"";
  }
}
#endif

}  // namespace
}  // namespace varloom
