#include "defs/exclusion_list.h"

#include <gtest/gtest.h>

#include <string>

namespace varloom {
namespace {

TEST(ExclusionListTest, KeepsEveryLineAsRead) {
  ExclusionList list;
  list.read(to_bytes("counter\n\n  spaced \nlast"));
  ASSERT_EQ(4u, list.size());
  EXPECT_EQ("counter", list.key(0));
  EXPECT_EQ("", list.key(1));
  EXPECT_EQ("  spaced ", list.key(2));
  EXPECT_EQ("last", list.key(3));
}

TEST(ExclusionListTest, EmptyListExcludesNothing) {
  ExclusionList list;
  EXPECT_FALSE(list.excludes("_counter\n"));
  list.read(to_bytes(""));
  EXPECT_EQ(0u, list.size());
  EXPECT_FALSE(list.excludes("_counter\n"));
}

TEST(ExclusionListTest, Matching) {
  struct Row {
    std::string entries;
    std::string name;  // a name line without its leading blanks
    bool excluded;
  } rows[] = {
      {"counter\n", "_counter\n", true},
      {"counter\n", "xcounter\n", true},  // the first byte is skipped whatever it is
      {"_counter\n", "_counter\n", false},
      {"counter \n", "_counter\n", false},
      {"Counter\n", "_counter\n", false},
      {"count\n", "_counter\n", false},
      {"counter", "_counter\n", true},  // a last line without a line feed
      {"a\ncounter", "_counter\n", true},
      {"counter\r\n", "_counter\n", true},    // CR LF reads as a line feed
      {"counter\r", "_counter\n", false},     // a lone CR stays in the entry
      {"counter\x1a\n", "_counter\n", true},  // 1A ends the file
      {"\n", "_\n", true},                    // an empty line: one byte after the blanks
      {"\n", "_a\n", false},
      {"\n", "\n", false},  // nothing follows the first byte
      {"my var  \n", "_my var  \n", true},
      {"counter\n", "_counter", false},  // names always end in a line feed
      {"a\nb\nc\nd\ncounter\ne\n", "_counter\n", true},
      {"counter\ncounter\n", "_counter\n", true},
      {std::string("co\0nt\n", 6), std::string("_co\0nt\n", 7), true},
      {std::string("co\0nt\n", 6), "_co\n", false},
  };
  for (const Row& row : rows) {
    ExclusionList list;
    list.read(to_bytes(row.entries));
    EXPECT_EQ(row.excluded, list.excludes(row.name))
        << "entries \"" << row.entries << "\" name \"" << row.name << "\"";
  }
}

TEST(ExclusionListTest, ManyEntries) {
  std::string text;
  for (int i = 0; i < 30000; ++i) text += "var_" + std::to_string(i) + "\n";
  ExclusionList list;
  list.read(to_bytes(text));
  EXPECT_EQ(30000u, list.size());
  for (int i = 0; i < 30000; i += 997) {
    EXPECT_TRUE(list.excludes("_var_" + std::to_string(i) + "\n")) << i;
    EXPECT_FALSE(list.excludes("_var_" + std::to_string(i) + "x\n")) << i;
  }
  EXPECT_TRUE(list.excludes("_var_29999\n"));
}

TEST(ExclusionListTest, LongEntriesAreWhole) {
  const std::string long_name(5000, 'n');
  ExclusionList list;
  list.read(to_bytes(long_name + "\n"));
  EXPECT_TRUE(list.excludes("_" + long_name + "\n"));
  EXPECT_FALSE(list.excludes("_" + long_name.substr(0, 510) + "\n"));
}

}  // namespace
}  // namespace varloom
