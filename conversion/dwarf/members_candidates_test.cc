#include "conversion/dwarf/members.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "conversion/dwarf/codes.h"
#include "conversion/dwarf/test_members.h"

namespace varloom {
namespace {

using namespace test;  // NOLINT(google-build-using-namespace): the writer's vocabulary

// More candidates at one address than a chain is walked for: they are
// found by their names, duplicates and symbol names too, and the first
// entry with a name still counts.
TEST(DwarfReaderTest, CrowdedAddresses) {
  std::vector<Node> entries = with_bases(
      {structure("s", "s", 4, {member("a", "short", 0), member("b", "short", 2)}),
       variable("c5", "int", 0x100), variable("c3", "s", 0x100), variable("c5", "s", 0x100),
       die(kTagVariable,
           {name("x"), {kAtLinkageName, kFormString, text("_Z1x")}, type("s"), location(0x100)}),
       variable("_u", "s", 0x100), variable("elsewhere", "s", 0x200)});
  // Names of 7 to 16 bytes, some the start of others.
  const auto crowded_name = [](int i) {
    static const char* const kLong[] = {"nnnnnn8", "nnnnnnn9", "nnnnnnn10", "nnnnnnnnnnnnnn11"};
    return i < 8 ? "c" + std::to_string(i) : std::string(kLong[i - 8]);
  };
  for (int i : {8, 9, 10, 11}) entries.push_back(variable(crowded_name(i), "s", 0x100));
  // Symbol names as listed, and with a "_" before them: the symbol's name
  // is the linkage name, and that of "u" the entry's name.
  for (bool underscored : {false, true}) {
    const std::string linked = underscored ? "Z1x" : "_Z1x";
    std::vector<Candidate> candidates;
    candidates.reserve(16);
    for (int i = 0; i < 12; ++i) candidates.push_back({0x100, 4, crowded_name(i)});
    candidates.push_back({0x100, 4, "c3"});  // the same name twice
    candidates.push_back({0x100, 4, linked});
    candidates.push_back({0x100, 4, "u"});
    candidates.push_back({0x200, 4, "elsewhere"});
    std::string expected;
    for (int i = 0; i < 12; ++i) {
      const std::string n = crowded_name(i);
      if (i == 3 || i >= 8) {
        expected += n;
        expected += ".a 100 2\n";
        expected += n;
        expected += ".b 102 2\n";
      } else {
        expected += n;
        expected += " whole\n";
      }
    }
    expected += "c3.a 100 2\nc3.b 102 2\n";
    expected += linked + ".a 100 2\n";
    expected += linked + ".b 102 2\n";
    expected += underscored ? "u.a 100 2\nu.b 102 2\n" : "u whole\n";
    expected += "elsewhere.a 200 2\nelsewhere.b 202 2\n";
    for (const Layout& layout : every_layout()) {
      EXPECT_EQ(expected, run(one_unit(layout, entries), candidates, 16, underscored).text)
          << describe(layout) << (underscored ? ", underscored" : "");
    }
  }
}

// Many candidates and many entries at one address, no name shared: each
// entry costs a look-up, not a walk along the candidates, so that this
// takes no longer than any file of its size.
TEST(DwarfReaderTest, ManyEntriesAtOneAddress) {
  constexpr int kCount = 30000;
  std::vector<Node> entries = bases();
  for (int i = 0; i < kCount; ++i)
    entries.push_back(variable("e" + std::to_string(i), "int", 0x100));
  CandidateList candidates({}, false);
  for (int i = 0; i < kCount; ++i) candidates.add(0x100, 4, "c" + std::to_string(i));
  const Sections sections = one_unit(Layout{}, entries);
  CountingSink sink;
  ASSERT_TRUE(expand_members(sections.view(), &candidates.list, candidates.names(),
                             MemberOptions(16), &sink));
  EXPECT_EQ(0u, sink.expanded);
}

// Variables whose location follows values of fixed sizes only, as gcc and
// Clang write them, read at the places their abbreviations give: before and
// after other values, with and without a candidate, one or several there,
// against the plain reader in every layout.
TEST(DwarfReaderTest, VariablesReadAtPlaces) {
  const Attr strp_name = {kAtName, kFormStrp, text("v")};
  const Attr decl_line = {kAtUser, kFormData2, num(7)};
  const Attr external = flag(kAtExternal);
  const Attr after = {kAtUser, kFormData1, num(1)};
  const auto at = [](uint64_t address) { return location(address); };
  const auto located = [](std::vector<Attr> attrs) { return die(kTagVariable, std::move(attrs)); };
  const struct {
    const char* what;
    std::vector<Node> variables;
    std::vector<Candidate> candidates;
    const char* expected;
  } rows[] = {
      {"a name, a type and the location last",
       {located({strp_name, decl_line, type("s"), external, at(0x100)})},
       {{0x100, 4, "v"}},
       "v.a 100 2\nv.b 102 2\n"},
      {"a value after the location, and a variable after it",
       {located({strp_name, type("s"), at(0x100), after}),
        located({{kAtName, kFormStrp, text("w")}, type("s"), at(0x200), after})},
       {{0x100, 4, "v"}, {0x200, 4, "w"}},
       "v.a 100 2\nv.b 102 2\nw.a 200 2\nw.b 202 2\n"},
      {"no candidate at the address, and one after it",
       {located({{kAtName, kFormStrp, text("u")}, type("s"), at(0x300)}),
        located({strp_name, type("s"), at(0x100)})},
       {{0x100, 4, "v"}},
       "v.a 100 2\nv.b 102 2\n"},
      {"a location of no address, and an empty one",
       {located({strp_name, type("s"), {kAtLocation, kFormExprloc, block(bytes("\x91\x04"))}}),
        located({strp_name, type("s"), {kAtLocation, kFormExprloc, block("")}}),
        located({strp_name, type("s"), at(0x100)})},
       {{0x100, 4, "v"}},
       "v.a 100 2\nv.b 102 2\n"},
      {"a location of 130 bytes",
       {located(
            {strp_name,
             type("s"),
             {kAtLocation, kFormExprloc, block(std::string(1, '\x03') + std::string(129, 'x'))}}),
        located({strp_name, type("s"), at(0x100)})},
       {{0x100, 4, "v"}},
       "v.a 100 2\nv.b 102 2\n"},
      {"the type after the location",
       {located({strp_name, at(0x100), type("s")})},
       {{0x100, 4, "v"}},
       "v.a 100 2\nv.b 102 2\n"},
      {"two candidates there",
       {located({strp_name, type("s"), at(0x100)})},
       {{0x100, 4, "v"}, {0x100, 4, "x"}},
       "v.a 100 2\nv.b 102 2\nx whole\n"},
      {"a name that is not the candidate's",
       {located({{kAtName, kFormStrp, text("y")}, type("s"), at(0x100)})},
       {{0x100, 4, "v"}},
       "v whole\n"},
      {"a linkage name only",
       {located({{kAtLinkageName, kFormStrp, text("v")}, type("s"), at(0x100)})},
       {{0x100, 4, "v"}},
       "v.a 100 2\nv.b 102 2\n"},
      {"no type", {located({strp_name, at(0x100)})}, {{0x100, 4, "v"}}, "v whole\n"},
      {"the first of two entries counts",
       {located({strp_name, {kAtType, kFormRef4, ref("short")}, at(0x100)}),
        located({strp_name, type("s"), at(0x100)})},
       {{0x100, 4, "v"}},
       "v whole\n"},
  };
  for (const auto& row : rows) {
    for (Layout layout : every_layout()) {
      for (uint8_t address_size : {4, 8}) {
        layout.address_size = address_size;
        std::vector<Node> entries = with_bases(
            {structure("s", "s", 4, {member("a", "short", 0), member("b", "short", 2)})});
        entries.insert(entries.end(), row.variables.begin(), row.variables.end());
        const Outcome got = run(one_unit(layout, entries), row.candidates);
        EXPECT_TRUE(got.ok) << row.what << ", " << describe(layout);
        EXPECT_EQ(row.expected, got.text)
            << row.what << ", " << describe(layout) << ", addresses of " << int{address_size};
      }
    }
  }
}

}  // namespace
}  // namespace varloom
