#include "conversion/selection.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/testutil.h"

namespace varloom {
namespace {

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
    EXPECT_EQ(row.in, selection.select(row.address, 1, "v") != kNotListed) << row.address;
    EXPECT_EQ(row.in, selection.select_unnamed(row.address, 1) != kNotListed) << row.address;
    EXPECT_EQ(row.in, selection.select_member(row.address, 1, "v[0]") != kNotListed) << row.address;
  }
  settings.window_start = 0x2000;
  settings.window_end = 0x1000;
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

}  // namespace
}  // namespace varloom
