#include "conversion/elf/member_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "conversion/elf/test_writer.h"
#include "tests/testutil.h"

namespace varloom {
namespace {

using namespace test;  // NOLINT(google-build-using-namespace): the writer's vocabulary

// Each name comes back from its reference once all are kept, wherever it
// fell: filling a piece to its last byte, across the end of one, longer
// than a piece, empty.
TEST(NameStoreTest, EachNameComesBackWhereverItFell) {
  std::vector<size_t> lengths(200, 1000);
  for (size_t length : {65535, 1, 150000, 0, 65535, 65536, 3}) lengths.push_back(length);
  for (size_t i = 0; i < 300; ++i) lengths.push_back((i * 977) % 3000);
  NameStore store;
  std::vector<std::string> names;
  std::vector<uint32_t> refs;
  for (size_t i = 0; i < lengths.size(); ++i) {
    std::string name(lengths[i], static_cast<char>('a' + i % 26));
    if (!name.empty()) name[0] = static_cast<char>('0' + i % 10);
    refs.push_back(store.add(name));
    names.push_back(name);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(names[i], std::string(store.at(refs[i]))) << "name " << i << " of " << lengths[i];
  }
}

// The settings of the selections below: type codes 11, 12 and 14 by size
// (-176 for other sizes), 40 for a 4-byte float.
ConversionSettings kind_settings() {
  ConversionSettings settings = distinct_type_codes();
  settings.list_members = true;
  settings.float_4 = {true, 40};
  return settings;
}

// A candidate listed whole is a line of its own: its window and its kind
// decide, and an entry that names the part of its name before a "." or
// "[" (its whole name decides before: Selection::excludes()).
TEST(WholeSymbolCodeTest, ACandidateListedWholeAsALine) {
  const struct Row {
    const char* name;
    const char* exclusions;
    uint32_t address;
    uint32_t size;
    ValueKind kind;
    int code;
  } rows[] = {
      {"motor", "", 0x1000, 4, ValueKind::kOther, 14},
      {"motor", "", 0x1000, 3, ValueKind::kOther, -176},
      {"motor", "", 0x0FFF, 4, ValueKind::kOther, kNotListed},
      {"motor", "", 0x1000, 4, ValueKind::kFloat4, 40},
      {"motor", "", 0x2001, 4, ValueKind::kFloat4, kNotListed},
      {"motor", "motor\n", 0x1000, 4, ValueKind::kOther, 14},
      {"motor.speed", "motor\n", 0x1000, 4, ValueKind::kOther, kNotListed},
      {"motor.speed", "motor.speed\n", 0x1000, 4, ValueKind::kOther, kNotListed},
      {"motor.speed", "moto\n", 0x1000, 2, ValueKind::kOther, 12},
      {"buf[2]", "buf\n", 0x1000, 4, ValueKind::kOther, kNotListed},
      {"buf[2]", "bu\n", 0x1000, 4, ValueKind::kOther, 14},
      {"ab.c", "ab\n", 0x1000, 4, ValueKind::kOther, kNotListed},
      {"abc.d", "ab\n", 0x1000, 1, ValueKind::kOther, 11},
      {"x.y", "", 0x1000, 4, ValueKind::kFloat4, 40},
      {"x.y", "", 0x2001, 4, ValueKind::kOther, kNotListed},
  };
  ConversionSettings settings = kind_settings();
  settings.window_start = 0x1000;
  settings.window_end = 0x2000;
  for (const Row& row : rows) {
    ExclusionFile exclusions;
    read_exclusions(row.exclusions, &exclusions);
    const Selection selection(settings, exclusions);
    const MemberCandidate candidate{row.address, row.size, 0};
    EXPECT_EQ(row.code, whole_symbol_code(selection, candidate, row.name, row.kind))
        << row.name << " at " << row.address << ", exclusions \"" << row.exclusions << "\"";
  }
}

// What MemberLines gives to a list with |settings| and |exclusions|: the
// candidates |whole| ({address, size, place of the name in |text|}), sorted
// as sort_candidates() sorts them, of which those in |expanded| expand
// into |lines| (each given to member() in that order), those in |floats|
// told as 4-byte floats.
struct Given {
  uint32_t candidate;
  uint32_t address;
  uint32_t size;
  const char* name;
};
std::string written(const ConversionSettings& settings, const std::string& exclusions,
                    std::vector<MemberCandidate> whole, const std::string& text,
                    const std::vector<size_t>& expanded, const std::vector<Given>& lines,
                    const std::vector<size_t>& floats = {}) {
  ExclusionFile list;
  read_exclusions(exclusions, &list);
  const Selection selection(settings, list);
  MemberLines sink(selection, whole.size(), settings.list_members, true);
  for (size_t index : expanded) sink.expands(index);
  for (const Given& line : lines) {
    sink.member(line.candidate, line.address, line.size, line.name, ValueKind::kOther);
  }
  for (size_t index : floats) sink.whole(index, ValueKind::kFloat4);
  for (size_t i = 0; i < whole.size(); ++i) {
    const bool expands = std::find(expanded.begin(), expanded.end(), i) != expanded.end();
    EXPECT_EQ(expands, sink.expanded(i)) << "candidate " << i;
  }
  StringSink out;
  VariableList variables(&out);
  sink.write(&whole, text.c_str(), &variables);
  EXPECT_TRUE(variables.finish());
  return out.text;
}

// The lines of the candidates that expand, given in any order, come with
// the candidates listed whole in address order, those at one address in
// the bytewise order of their names (a candidate before a line of its
// name), and lines of one name and address by type code; each line is
// selected on its own.
TEST(MemberLinesTest, LinesAndWholeCandidatesInAddressAndNameOrder) {
  // Names at 1 ("a"), 3 ("m"), 5 ("m.a"), 9 ("n") and 11 ("s").
  const std::string text = std::string("\0a\0m\0m.a\0n\0s\0", 13);
  const std::vector<MemberCandidate> whole = {
      {0x10, 4, 1}, {0x20, 4, 3}, {0x20, 1, 5}, {0x20, 2, 9}, {0x30, 8, 11}};
  const std::vector<Given> lines = {
      {1, 0x24, 4, "m.x"},  {1, 0x20, 2, "m.b"},  {1, 0x20, 2, "m.a"},  {1, 0x20, 1, "m.a"},
      {4, 0x30, 4, "s[0]"}, {4, 0x34, 4, "s[1]"}, {4, 0x38, 4, "s[2]"},
  };
  ConversionSettings settings = kind_settings();
  EXPECT_EQ(
      "00000010,a(14),0\r\n"
      "00000020,m.a(11),0\r\n00000020,m.a(11),0\r\n00000020,m.a(12),0\r\n"
      "00000020,m.b(12),0\r\n00000020,n(40),0\r\n00000024,m.x(14),0\r\n"
      "00000030,s[0](14),0\r\n00000034,s[1](14),0\r\n00000038,s[2](14),0\r\n",
      written(settings, "", whole, text, {1, 4}, lines, {3}));
  // Each line on its own: remove.def, the window.
  settings.window_end = 0x37;
  EXPECT_EQ(
      "00000010,a(14),0\r\n00000020,n(40),0\r\n00000024,m.x(14),0\r\n"
      "00000030,s[0](14),0\r\n00000034,s[1](14),0\r\n",
      written(settings, "m.a\nm.b\n", whole, text, {1, 4}, lines, {3}));
  // A candidate listed whole is left out by an entry that names the part of
  // its name before a "." ("m" for "m.a"), not by one that names it whole,
  // which was decided before.
  EXPECT_EQ("00000010,a(14),0\r\n00000020,m(14),0\r\n00000020,n(12),0\r\n00000030,s(-176),0\r\n",
            written(settings, "m\ns\n", whole, text, {}, {}));
}

// Without an M: line (the type codes by kind alone) the candidates were
// selected before: each is listed whole with the code of its kind or its
// size, wherever the window lies.
TEST(MemberLinesTest, WithoutMembersEachCandidateAsSelectedBefore) {
  const std::string text = std::string("\0a\0m.a\0n\0", 9);
  const std::vector<MemberCandidate> whole = {{0x10, 4, 1}, {0x20, 1, 3}, {0x30, 2, 7}};
  ConversionSettings settings = kind_settings();
  settings.list_members = false;
  settings.window_end = 0x1F;
  EXPECT_EQ("00000010,a(40),0\r\n00000020,m.a(11),0\r\n00000030,n(12),0\r\n",
            written(settings, "m\nn\n", whole, text, {}, {}, {0}));
}

// A candidate that expands is never listed whole, whether or not any of
// its lines is listed, whichever bit of which word it takes.
TEST(MemberLinesTest, ExpandedAmongMoreCandidatesThanAWordOfBits) {
  std::string text(1, '\0');
  std::vector<MemberCandidate> whole;
  std::string expected;
  const std::vector<size_t> expanded = {0, 63, 64, 65, 128, 129};
  for (uint32_t i = 0; i < 130; ++i) {
    whole.push_back({0x100 + 4 * i, 4, static_cast<uint32_t>(text.size())});
    text += "v" + std::to_string(i) + '\0';
    if (std::find(expanded.begin(), expanded.end(), i) != expanded.end()) continue;
    char line[32];
    std::snprintf(line, sizeof(line), "%08x,v%u(14),0\r\n", 0x100 + 4 * i, i);
    expected += line;
  }
  EXPECT_EQ(expected, written(kind_settings(), "", whole, text, expanded, {}));
}

// --- The lines as the reader gives them ----------------------------------

// Each member is selected on its own: its address for the window, its size
// for the type code, its name and the parts before each "." for remove.def.
TEST(ScanElfTest, MembersSelectedEachOnItsOwn) {
  struct Row {
    const char* exclusions;
    uint32_t window_end;
    const char* list;
  } rows[] = {
      {"", 0xFFFFFFFF, "0000fe40,motor.speed(12),0\r\n0000fe42,motor.mode(11),0\r\n"},
      {"motor.mode\n", 0xFFFFFFFF, "0000fe40,motor.speed(12),0\r\n"},
      {"motor\n", 0xFFFFFFFF, ""},
      {"motor.spee\nmode\nspeed\n", 0xFFFFFFFF,
       "0000fe40,motor.speed(12),0\r\n0000fe42,motor.mode(11),0\r\n"},
      {"", 0xFE41, "0000fe40,motor.speed(12),0\r\n"},
  };
  ElfFile file = file_with_members();
  file.symbols = {{"_motor", 0xFE40, 4}};
  const std::string elf = write_elf(file);
  for (const Row& row : rows) {
    ConversionSettings settings;
    settings.list_members = true;
    settings.type_code_1 = 11;
    settings.type_code_2 = 12;
    settings.window_end = row.window_end;
    const Outcome got = convert(elf, settings, row.exclusions);
    EXPECT_EQ(Status::kOk, got.result) << row.exclusions;
    EXPECT_EQ(row.list, got.list) << "exclusions \"" << row.exclusions << "\", window end "
                                  << row.window_end;
  }
}

// Among more candidates than a word of bits holds, the one that expands
// is listed by its members and every other one whole, wherever it falls.
TEST(ScanElfTest, MembersAmongManyCandidates) {
  constexpr int kCandidates = 130;
  for (int motor_at : {0, 1, 62, 63, 64, 65, 127, kCandidates - 1}) {
    ElfFile file = file_with_members();
    file.symbols.clear();
    std::string list;
    for (int i = 0; i < kCandidates; ++i) {
      if (i == motor_at) {
        file.symbols.push_back({"_motor", 0xFE40, 4});
        list += kMotorMembers;
        continue;
      }
      // Two bytes apart, below the structure or above it.
      const uint32_t address = i < motor_at ? 0x8000 + 2 * i : 0xFF00 + 2 * i;
      char line[32];
      std::snprintf(line, sizeof(line), "%08x,v%d(2),0\r\n", address, i);
      file.symbols.push_back({"_v" + std::to_string(i), address, 2});
      list += line;
    }
    ConversionSettings settings;
    settings.list_members = true;
    const Outcome got = convert(write_elf(file), settings);
    EXPECT_EQ(Status::kOk, got.result) << "structure at candidate " << motor_at;
    EXPECT_EQ(list, got.list) << "structure at candidate " << motor_at;
  }
}

}  // namespace
}  // namespace varloom
