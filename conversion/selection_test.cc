#include "conversion/selection.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/testutil.h"

namespace varloom {
namespace {

// Only the exact sizes 1, 2 and 4 have codes of their own. Were a size cut to its low 16 bits,
// 0x10001 would give 11 instead of -176.
TEST(SelectionTest, TypeCodeBySize) {
  ConversionSettings settings = test::distinct_type_codes();
  const ExclusionList none;
  const Selection selection(settings, none);
  struct Row {
    uint32_t size;
    int code;
  } rows[] = {
      {0, -176},   {1, 11},         {2, 12},         {3, -176},          {4, 14},
      {5, -176},   {6, -176},       {7, -176},       {8, -176},          {16, -176},
      {256, -176}, {0x10001, -176}, {0x10002, -176}, {0xFFFFFFFF, -176},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.code, selection.select(0, row.size, "v")) << "size " << row.size;
    EXPECT_EQ(row.code, selection.select_unnamed(0, row.size)) << "size " << row.size;
    EXPECT_EQ(row.code, selection.select_member(0, row.size, "v.w")) << "size " << row.size;
  }
}

// A kind takes its own code where varloom.def gives one, else its size's;
// the window and the entries decide as for any line.
TEST(SelectionTest, TypeCodeByKind) {
  ConversionSettings settings = test::distinct_type_codes();
  settings.float_4 = {true, 40};
  settings.signed_1 = {true, 51};
  settings.signed_2 = {true, 52};
  settings.signed_4 = {true, -54};
  settings.window_start = 0x100;
  test::ExclusionFile list;
  test::read_exclusions("v.x\n", &list);
  const Selection selection(settings, list);
  struct Row {
    uint32_t address;
    uint32_t size;
    const char* name;
    ValueKind kind;
    int code;
  } rows[] = {
      {0x100, 4, "v.f", ValueKind::kFloat4, 40},
      {0x100, 8, "v.d", ValueKind::kFloat8, -176},  // no D: line: its size's
      {0x100, 4, "v.d", ValueKind::kFloat8, 14},
      {0x100, 1, "v.c", ValueKind::kSigned1, 51},
      {0x100, 2, "v.s", ValueKind::kSigned2, 52},
      {0x100, 4, "v.i", ValueKind::kSigned4, -54},
      {0x100, 4, "v.u", ValueKind::kOther, 14},
      {0x100, 3, "v.f", ValueKind::kFloat4, 40},  // the kind, not the size
      {0xFF, 4, "v.f", ValueKind::kFloat4, kNotListed},
      {0x100, 4, "v.x", ValueKind::kFloat4, kNotListed},
      {0x100, 4, "v.x[1]", ValueKind::kFloat4, kNotListed},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.code, selection.select_member(row.address, row.size, row.name, row.kind))
        << row.name << " of " << row.size << " bytes, kind " << static_cast<int>(row.kind);
    if (row.code != kNotListed) {
      EXPECT_EQ(row.code, selection.code_of(row.size, row.kind))
          << row.name << " of " << row.size << " bytes, kind " << static_cast<int>(row.kind);
    }
  }
}

TEST(SelectionTest, WindowBothEndsIncluded) {
  ConversionSettings settings;
  settings.window_start = 0x1000;
  settings.window_end = 0x1FFF;
  const ExclusionList none;
  const Selection selection(settings, none);
  struct Row {
    uint32_t address;
    bool in;
  } rows[] = {{0, false},     {0xFFF, false},  {0x1000, true},     {0x1800, true},
              {0x1FFF, true}, {0x2000, false}, {0xFFFFFFFF, false}};
  for (const Row& row : rows) {
    // A listed variable of size 1 has type code 0 by default, so the check compares with
    // kNotListed instead of testing for nonzero.
    EXPECT_EQ(row.in, selection.select(row.address, 1, "v") != kNotListed) << row.address;
    EXPECT_EQ(row.in, selection.select_unnamed(row.address, 1) != kNotListed) << row.address;
    EXPECT_EQ(row.in, selection.select_member(row.address, 1, "v[0]") != kNotListed) << row.address;
  }
  settings.window_start = 0x2000;
  settings.window_end = 0x1000;
  // With the start above the end no address meets both bounds: 0x1800 is below 0x2000.
  EXPECT_EQ(kNotListed, Selection(settings, none).select(0x1800, 1, "v"));
}

TEST(SelectionTest, Exclusions) {
  test::ExclusionFile list;
  test::read_exclusions("counter\n\nmotor\nmotor.pid\nbuf[2]\nch[1].gain\n", &list);
  const Selection selection({}, list);
  struct Row {
    std::string name;
    bool listed;         // by select(): the whole name
    bool member_listed;  // by select_member(): the name and its parts
  } rows[] = {
      {"counter", false, false},     {"", false, false},  // an empty line names the empty name
      {"counte", true, true},        {"counter ", true, true},
      {"Counter", true, true},       {"motor", false, false},
      {"motor.speed", true, false},  {"motor.pid.kp", true, false},
      {"motors.speed", true, true},  {"buf[2]", false, false},
      {"buf[2].x", true, false},     {"buf[3]", true, true},
      {"buf[2][1]", true, false},    {"ch[1].gain", false, false},
      {"ch[1].gain.x", true, false}, {"ch[1].offset", true, true},
      {".x", true, false},  // the part before the "." is the empty name
      {"a.b.c", true, true},
  };
  for (const Row& row : rows) {
    // In an allocation of its size, so that the sanitizers see a look past
    // the name's end.
    const auto copy = test::exact_copy(row.name);
    const std::string_view name(copy.get(), row.name.size());
    EXPECT_EQ(row.listed, selection.select(0, 4, name) != kNotListed)
        << "name \"" << row.name << "\"";
    EXPECT_EQ(row.member_listed, selection.select_member(0, 4, name) != kNotListed)
        << "name \"" << row.name << "\"";
  }
  // No entry names a variable without a name.
  EXPECT_EQ(6, selection.select_unnamed(0, 4));
  EXPECT_EQ(10u, selection.longest_key());
}

// The parts of a name are tried up to the longest entry's length: a "." or
// "[" right after that many bytes ends a part that an entry of that length
// equals, one byte further ends a part longer than every entry.
TEST(SelectionTest, PartsUpToTheLongestEntry) {
  test::ExclusionFile list;
  // The longest entry is 20 bytes; the others are shorter, so the longest
  // one decides where the parts stop.
  test::read_exclusions("g_motor_ctrl_state_1\nab\nshort.x\n", &list);
  const Selection selection({}, list);
  ASSERT_EQ(20u, selection.longest_key());
  struct Row {
    std::string name;
    bool listed;
  } rows[] = {
      {"g_motor_ctrl_state_1.speed", false},  // a "." right after 20 bytes
      {"g_motor_ctrl_state_1[3]", false},     // a "[" there
      {"g_motor_ctrl_state_1", false},        // the whole name
      {"g_motor_ctrl_state_12.speed", true},  // a part of 21 bytes
      {"g_motor_ctrl_state_12[0]", true},
      {"g_motor_ctrl_state_1x.speed", true},
      {"g_motor_ctrl_state_.speed", true},  // 19 bytes, no entry
      {"ab.g_motor_ctrl_state_1.speed", false},
      {"ab[0123456789012345678]", false},
      {"short.x.y", false},
      {"short.y.x", true},
      {"abc.d", true},
  };
  for (const Row& row : rows) {
    const auto copy = test::exact_copy(row.name);
    const std::string_view name(copy.get(), row.name.size());
    EXPECT_EQ(row.listed, selection.select_member(0, 4, name) != kNotListed)
        << "name \"" << row.name << "\"";
  }
}

// The parts of long names, each hashed from the part before it, against the
// rule as written: a name is excluded when an entry equals it or its part
// before any "." or "[". Names of up to 300 bytes, many separators, entries
// of every length up to the names' and parts of them.
TEST(SelectionTest, PartsOfLongNamesAgreeWithThePlainRule) {
  std::mt19937 random(3);
  const char alphabet[] = "ab.[";
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i) {
      std::string name(1 + random() % 300, 'a');
      for (char& c : name) c = alphabet[random() % (round % 2 == 0 ? 4 : 2)];
      if (round % 2 == 1) {
        for (size_t at = random() % 7; at < name.size(); at += 1 + random() % 20) name[at] = '.';
      }
      names.push_back(name);
    }
    std::set<std::string> entries;
    std::string text;
    for (int i = 0; i < 30; ++i) {
      const std::string& name = names[random() % names.size()];
      const std::string entry = name.substr(0, random() % (name.size() + 1));
      entries.insert(entry);
      text += entry + "\n";
    }
    test::ExclusionFile list;
    test::read_exclusions(text, &list, 1 + round);
    const Selection selection({}, list);
    for (const std::string& name : names) {
      bool excluded = entries.count(name) != 0;
      for (size_t i = 0; i < name.size(); ++i) {
        if ((name[i] == '.' || name[i] == '[') && entries.count(name.substr(0, i)) != 0) {
          excluded = true;
        }
      }
      const auto copy = test::exact_copy(name);
      EXPECT_EQ(!excluded, selection.select_member(
                               0, 4, std::string_view(copy.get(), name.size())) != kNotListed)
          << "round " << round << ", name \"" << name << "\"";
    }
  }
}

}  // namespace
}  // namespace varloom
