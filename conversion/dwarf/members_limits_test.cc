/*
 * Builds DWARF by hand and checks how the member reader behaves at its limits and on unusual
 * values. Entries are put together as Nodes that refer to each other by label, one_unit or a
 * DwarfWriter turns them into Sections, and run returns an Outcome with a success flag and the
 * member lines as text. Some of the largest cases call expand_members directly and compare the
 * counts of a CountingSink instead. Two results differ: a refused input gives false, while a
 * variable that cannot be expanded stays whole in a successful run.
 */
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

// --- The limits ----------------------------------------------------------------

// A variable of |depth| steps: a chain of typedefs to int, behind a
// structure's member, or structures inside structures, or arrays of
// arrays.
std::vector<Node> chain_of_typedefs(int typedefs) {
  std::vector<Node> entries = bases();
  std::string last = "int";
  // Each typedef refers to the label before it: t0 is of int, t1 of t0. With 3 typedefs the
  // variable is of t2, three steps from int; with 0 it is an int itself.
  for (int i = 0; i < typedefs; ++i) {
    const std::string label = "t" + std::to_string(i);
    entries.push_back(alias(kTagTypedef, label, last));
    last = label;
  }
  // The three builders end with the same variable, which the candidate of the tests matches by
  // address and by name. It has to stay the last entry, since a caller that needs just the types
  // takes it off with pop_back.
  entries.push_back(variable("v", last, 0x100));
  return entries;
}

// Every structure has the next inner one as its single member at offset 0, so the address and the
// size stay those of the int however deep the nesting. With 2 levels, s1 holds s0 and the one line
// is "v.m.m 100 4".
std::vector<Node> nested_structures(int levels) {
  std::vector<Node> entries = bases();
  std::string last = "int";
  for (int i = 0; i < levels; ++i) {
    const std::string label = "s" + std::to_string(i);
    entries.push_back(structure(label, label, 4, {member("m", last, 0)}));
    last = label;
  }
  entries.push_back(variable("v", last, 0x100));
  return entries;
}

// One element in each dimension keeps the product of the counts at 1, so the array is small enough
// to be listed and depth alone can stop it. With 2 levels the line is "v[0][0] 100 1".
std::vector<Node> nested_arrays(int levels) {
  std::vector<Node> entries = bases();
  std::string last = "char";
  for (int i = 0; i < levels; ++i) {
    const std::string label = "a" + std::to_string(i);
    entries.push_back(array(label, last, {1}));
    last = label;
  }
  entries.push_back(variable("v", last, 0x100));
  return entries;
}

// Each builder is run with 64 steps, which must succeed with the exact text, and with 65, which
// must fail as a whole and not just leave the variable unexpanded.
TEST(DwarfReaderTest, DepthOf64StepsAndNoMore) {
  // The name at the limit has one part for each step: "v" and 64 times ".m", or 64 times "[0]".
  // Typedefs add no part, so a chain of them ends in a plain "v whole".
  std::string members = "v";
  for (int i = 0; i < 64; ++i) members += ".m";
  std::string elements = "v";
  for (int i = 0; i < 64; ++i) elements += "[0]";
  const struct {
    const char* what;
    std::function<std::vector<Node>(int)> make;
    std::string at_64;
  } rows[] = {
      {"typedefs", chain_of_typedefs, "v whole\n"},
      {"structures", nested_structures, members + " 100 4\n"},
      {"arrays", nested_arrays, elements + " 100 1\n"},
      {"structures down to an empty one",
       [](int levels) {
         // Replacing the int at the bottom by an empty structure must not move the limit: it has
         // nothing below it and counts as no step. The line stays the same except for its size, 0
         // instead of 4.
         auto entries = nested_structures(levels);
         entries.insert(entries.begin(), structure("empty", "empty", 0, {}));
         // The innermost member is of the empty structure.
         for (Node& e : entries) {
           // The entry is found by its label because the insertion has shifted every position.
           // Index 1 is the type only while member() puts its attributes in the order of name,
           // type and offset; another order there would overwrite the wrong one.
           if (e.label == "s0") e.children[0].attrs[1] = type("empty");
         }
         return entries;
       },
       members + " 100 0\n"},
  };
  for (const auto& row : rows) {
    for (bool big : {false, true}) {
      Layout layout;
      layout.big_endian = big;
      const Outcome ok = run(one_unit(layout, row.make(64)), {{0x100, 4, "v"}});
      EXPECT_TRUE(ok.ok) << row.what << ", 64 steps";
      EXPECT_EQ(row.at_64, ok.text) << row.what << ", 64 steps";
      EXPECT_FALSE(run(one_unit(layout, row.make(65)), {{0x100, 4, "v"}}).ok)
          << row.what << ", 65 steps";
    }
  }
  // A type met once at the top and again behind typedefs: its depth counts
  // from where each path meets it. A type 4 steps deep with 60 typedefs
  // above it makes 64 steps, and with 61, 65.
  auto with_structure = chain_of_typedefs(3);
  // Without this, the list would have a second "v" at 0x100, and the first entry that matches a
  // symbol is the one that counts: the long path below would not be tested.
  with_structure.pop_back();  // the variable
  // Copied before "deep" is added, so that each list gets its own type of that label: one a
  // structure, the other an array, both one step above the three typedefs.
  auto with_array = with_structure;
  // Both members lead through t2, so the second one meets a chain whose depth the first has
  // already settled.
  with_structure.push_back(
      structure("deep", "deep", 8, {member("a", "t2", 0), member("b", "t2", 4)}));
  with_array.push_back(array("deep", "t2", {2}));
  // An empty structure is no step deep: 64 typedefs above it make 64.
  auto with_empty = bases();
  with_empty.push_back(structure("deep", "deep", 0, {}));
  const struct {
    std::vector<Node> entries;
    int below;  // the steps below the type
  } met_again[] = {{with_structure, 4}, {with_array, 4}, {with_empty, 0}};
  for (const auto& [entries, below] : met_again) {
    // For a type 4 deep this gives 60 and 61, for the empty one 64 and 65: one total at the limit
    // and one just above it.
    for (int steps : {64 - below, 65 - below}) {
      // The entry of "w" first, so that "deep" is known, its depth kept,
      // before the long path meets it; or after, so that the long path
      // walks it.
      for (bool w_first : {true, false}) {
        std::string last;
        // A fresh copy for each combination, so that neither the typedefs nor the variables of the
        // round before stay in the unit.
        auto all = entries;
        last = "deep";
        for (int i = 0; i < steps; ++i) {
          const std::string label = "d" + std::to_string(steps) + "_" + std::to_string(i);
          all.push_back(alias(kTagTypedef, label, last));
          last = label;
        }
        if (w_first) all.push_back(variable("w", "deep", 0x200));
        all.push_back(variable("v", last, 0x100));
        if (!w_first) all.push_back(variable("w", "deep", 0x200));
        // "w" is just a few steps deep and would be fine alone. The run still has to fail when "v"
        // reaches 65, in whichever order the two entries stand.
        const Outcome got = run(one_unit(Layout{}, all), {{0x200, 8, "w"}, {0x100, 8, "v"}});
        // The sum is the whole rule: 60 + 4 is 64 and passes, 61 + 4 is 65 and fails, and the same
        // holds for 64 + 0 and 65 + 0.
        EXPECT_EQ(steps + below == 64, got.ok)
            << steps << " steps to a type " << below << " deep, w first " << w_first;
      }
    }
  }
}

// A type that contains itself has no finite list of members, so the reader must refuse it instead
// of following it without end. The rings here go through each kind of step: member, typedef,
// qualifier, array element, unnamed member and base.
TEST(DwarfReaderTest, TypesThatContainThemselves) {
  const struct {
    const char* what;
    // The array of 100000 elements is the special row: it is too large to be listed element by
    // element, so its element type would not be needed for the output. The ring must be found all
    // the same.
    std::vector<Node> entries;
  } rows[] = {
      {"a structure with a member of its own type",
       with_bases({structure("s", "s", 8, {member("a", "int", 0), member("self", "s", 4)}),
                   variable("v", "s", 0x100)})},
      {"a typedef of itself",
       with_bases({alias(kTagTypedef, "t", "t"), variable("v", "t", 0x100)})},
      {"qualifiers in a ring",
       with_bases({alias(kTagConst, "c", "vol"), alias(kTagVolatile, "vol", "c"),
                   variable("v", "c", 0x100)})},
      {"an array of itself",
       with_bases({array("a", "t", {2}), alias(kTagTypedef, "t", "a"), variable("v", "a", 0x100)})},
      {"a large array of itself, listed whole if read",
       with_bases({array("a", "a", {100000}), variable("v", "a", 0x100)})},
      {"through an unnamed member",
       with_bases({structure("s", "s", 8, {member("a", "int", 0), unnamed("u", 4)}),
                   structure("u", "", 4, {unnamed("s", 0)}, kTagUnion),
                   variable("v", "s", 0x100)})},
      {"through a base",
       with_bases(
           {structure("s", "s", 8, {die(kTagInheritance, {type("s"), offset(0)})}, kTagClass),
            variable("v", "s", 0x100)})},
  };
  for (const auto& row : rows) {
    for (bool big : {false, true}) {
      Layout layout;
      layout.big_endian = big;
      // Only the refusal is compared. The candidate's 8 bytes play no part in it, so one candidate
      // serves for all rows.
      EXPECT_FALSE(run(one_unit(layout, row.entries), {{0x100, 8, "v"}}).ok) << row.what;
    }
  }
}

TEST(DwarfReaderTest, AMillionLinesAndNoMore) {
  // 1000 x 1000 = 1,000,000 lines, and one more with a member beside them;
  // the rows through a typedef, each line an int or an empty structure.
  for (const char* leaf : {"int", "empty"}) {
    // "exact" reaches the limit through a structure, "rows" as a bare array, and "more" goes one
    // over it by its member z: 1000 x 1000 + 1 = 1,000,001. The three variables share an address
    // and are told apart by their names.
    const auto entries = with_bases(
        {structure("empty", "empty", 0, {}), array("thousand", leaf, {1000}),
         structure("row", "row", 4000, {member("a", "thousand", 0)}),
         alias(kTagTypedef, "row_t", "row"), array("rows", "row_t", {1000}),
         structure("exact", "exact", 4000000, {member("r", "rows", 0)}),
         structure("one_more", "one_more", 4000004,
                   {member("r", "rows", 0), member("z", "int", 4000000)}),
         alias(kTagTypedef, "one_more_t", "one_more"), variable("exact", "exact", 0x1000),
         variable("more", "one_more_t", 0x1000), variable("rows", "rows", 0x1000)});
    const auto sections = one_unit(Layout{}, entries);
    const std::string names[] = {"exact", "more", "rows"};
    for (int i = 0; i < 3; ++i) {
      // Each variable gets its own list and sink, so the counts below belong to that variable
      // alone.
      CandidateList one({{0x1000, 4000000, names[i]}}, false);
      CountingSink sink;
      // Too many lines are no error, unlike too many steps: the call succeeds for "more" as well.
      ASSERT_TRUE(
          expand_members(sections.view(), &one.list, one.names(), MemberOptions(1000), &sink))
          << names[i];
      // Index 1 is "more". It must give no line at all, not the first million and then a stop, and
      // must not count as expanded.
      EXPECT_EQ(i == 1 ? 0u : kMaxMemberLines, sink.lines) << names[i] << " of " << leaf;
      EXPECT_EQ(i == 1 ? 0u : 1u, sink.expanded) << names[i] << " of " << leaf;
    }
    // With M:999 the arrays are whole: one line.
    CandidateList exact({{0x1000, 4000000, "exact"}}, false);
    // The member r has 1000 elements, one more than the 999 allowed, so it becomes a single line
    // without a look at the million below it.
    CountingSink sink;
    ASSERT_TRUE(
        expand_members(sections.view(), &exact.list, exact.names(), MemberOptions(999), &sink));
    EXPECT_EQ(1u, sink.lines) << leaf;
  }
}

// Unnamed members and bases that give no line cost nothing per instance:
// a million cells of 20,000 of them and one member each list in a moment,
// where walking them for each cell would take minutes.
TEST(DwarfReaderTest, MembersWithoutLinesAreNotWalkedPerInstance) {
  // The cell has 10,000 unnamed members and 10,000 bases, all of the same empty structure at
  // offset 0. The one member that gives a line comes last, so a plain walk has to pass all the
  // others to reach it.
  std::vector<Node> cell;
  cell.reserve(20001);
  for (int i = 0; i < 20000; ++i) {
    cell.push_back(i % 2 == 0 ? unnamed("empty", 0)
                              : die(kTagInheritance, {type("empty"), offset(0)}));
  }
  cell.push_back(member("x", "char", 0));
  // The grid is 1000 lines of 1000 cells of one byte, which makes 1,000,000 bytes and as many
  // lines, exactly the limit. Visiting 20,000 entries for each cell would take 2e10 visits.
  const auto entries = with_bases(
      {structure("empty", "", 0, {}), structure("cell", "cell", 1, std::move(cell)),
       array("row", "cell", {1000}), structure("line", "line", 1000, {member("r", "row", 0)}),
       array("grid", "line", {1000}), variable("g", "grid", 0x1000)});
  const auto sections = one_unit(Layout{}, entries);
  CandidateList g({{0x1000, 1000000, "g"}}, false);
  CountingSink sink;
  ASSERT_TRUE(expand_members(sections.view(), &g.list, g.names(), MemberOptions(1000), &sink));
  EXPECT_EQ(kMaxMemberLines, sink.lines);
  // The same cells in an array of 3: each its member's line.
  auto few = entries;
  // The large case compares a count alone; three cells are few enough to compare the names and
  // addresses too. The cells are one byte each, so the addresses go up by 1 from 100 to 102.
  few.push_back(array("three", "cell", {3}));
  few.push_back(variable("t", "three", 0x100));
  EXPECT_EQ("t[0].x 100 1\nt[1].x 101 1\nt[2].x 102 1\n",
            run(one_unit(Layout{}, few), {{0x100, 3, "t"}}).text);
}

// Types defined inside the types that enclose them, as C++ nests them, 2000
// deep above 200,000 entries of no interest, each a member's type: each
// entry is skipped once, not once by each type that encloses it (4e8 steps).
TEST(DwarfReaderTest, NestedDefinitionsAreSkippedOnce) {
  constexpr int kDepth = 2000;
  // Structures and arrays are both tried, since the children of each have to be read past a nested
  // definition.
  for (bool arrays : {false, true}) {
    // The enumerators sit at the bottom of the nesting, inside every type above them. Reading each
    // of the 2000 types by walking its whole subtree would pass them 2000 times: 2000 x 200,000 =
    // 4e8.
    std::vector<Node> inner(200000, die(kTagEnumerator, {}));
    Node nested = die(kTagStructure, {size(0)}, std::move(inner), "junk");
    std::vector<Node> members;
    // Counts down from 1999 to 0, from the inside out: n1999 directly encloses the enumerators'
    // structure and n0 ends up outermost. The nesting is of definitions, not of types used by
    // types, so the limit of 64 steps does not apply.
    for (int k = kDepth; k-- > 0;) {
      const std::string label = "n" + std::to_string(k);
      std::vector<Node> children;
      if (arrays) {
        // An upper bound of 0 means one element, which the limit of 1 given below still allows to
        // be listed.
        children.push_back(subrange(0));
      } else {
        children.push_back(member("v", "char", 0));
      }
      // Moved, not copied: a copy at each level would duplicate the 200,000 enumerators 2000
      // times. The next statement gives "nested" a new value before it is used again.
      children.push_back(std::move(nested));
      nested = die(arrays ? kTagArray : kTagStructure, {arrays ? type("char") : size(1)},
                   std::move(children), label);
      // Each type is used once by "t", so each has to be read for itself. An array is reached by a
      // named member and gives "x.m[0]"; a structure is unnamed and passes on its own "x.v".
      members.push_back(arrays ? member("m", label, 0) : unnamed(label, 0));
    }
    const auto sections = one_unit(
        Layout{}, with_bases({std::move(nested), structure("t", "t", 1, std::move(members)),
                              variable("x", "t", 0x100)}));
    CandidateList x({{0x100, 1, "x"}}, false);
    CountingSink sink;
    ASSERT_TRUE(expand_members(sections.view(), &x.list, x.names(), MemberOptions(1), &sink))
        << arrays;
    // One line for each nested type. The definition inside each one is no member and must not add
    // a line.
    EXPECT_EQ(uint64_t{kDepth}, sink.lines) << arrays;
  }
}

// Arrays whose element type is one array of many dimensions: each refers
// to those dimensions instead of a copy (10,000 x 10,000 of 16 bytes, 1.6 GB).
std::vector<Node> arrays_of_one_array(int arrays, int dimensions) {
  // All dimensions are 1 but the first, so the array has many dimensions and still just 2 elements
  // of one byte. The assignment to counts[0] needs at least one dimension.
  std::vector<uint64_t> counts(static_cast<size_t>(dimensions), 1);
  counts[0] = 2;
  std::vector<Node> entries = bases();
  entries.push_back(array("inner", "char", counts));
  std::vector<Node> members;
  for (int k = 0; k < arrays; ++k) {
    const std::string label = "a" + std::to_string(k);
    entries.push_back(array(label, "inner", {1}));
    // The members share name and offset; they overlap on purpose, so that the structure stays 2
    // bytes long however many arrays it has.
    members.push_back(member("m", label, 0));
  }
  entries.push_back(structure("s", "s", 2, std::move(members)));
  entries.push_back(variable("x", "s", 0x1000));
  return entries;
}

TEST(DwarfReaderTest, ArraysShareTheirElementArraysDimensions) {
  std::string whole;
  // With M at 1, the 2 elements of each array are too many, so each of the 10,000 members is one
  // whole line of 2 bytes.
  for (int k = 0; k < 10000; ++k) whole += "x.m 1000 2\n";
  const Outcome big =
      run(one_unit(Layout{}, arrays_of_one_array(10000, 10000)), {{0x1000, 2, "x"}}, 1);
  EXPECT_TRUE(big.ok);
  // Compared inside EXPECT_TRUE because a failed EXPECT_EQ would print both texts, 110,000
  // characters each. The first 100 are enough to see what went wrong.
  EXPECT_TRUE(big.text == whole) << big.text.substr(0, 100);
  // Expanded, the dimensions are the outer array's and then the inner's.
  EXPECT_EQ(
      "x.m[0][0][0][0] 1000 1\nx.m[0][1][0][0] 1001 1\n"
      "x.m[0][0][0][0] 1000 1\nx.m[0][1][0][0] 1001 1\n",
      run(one_unit(Layout{}, arrays_of_one_array(2, 3)), {{0x1000, 2, "x"}}, 2).text);
}

// A value whose form gives no number (a string, a block, data16) counts as
// absent where a number is asked for: a language, a base, a flag. The
// members' flags follow a static member's, whose numbers they would read.
TEST(DwarfReaderTest, ValuesWithoutANumberCountAsAbsent) {
  // The contents are chosen to tempt: read as numbers, the digit, the byte and the 16-byte value
  // would all be other than zero and so count as a set flag.
  const auto no_number = [](uint32_t attribute) {
    return std::vector<Attr>{{attribute, kFormString, text("1")},
                             {attribute, kFormBlock1, block("\x08")},
                             {attribute, kFormData16, num(1)}};
  };
  for (const Layout& layout : every_layout()) {
    for (uint32_t attribute : {kAtLanguage, kAtStrOffsetsBase, kAtAddrBase, kAtDeclaration,
                               kAtExternal, kAtArtificial}) {
      for (const Attr& value : no_number(attribute)) {
        // The first three attributes belong to the compile unit, the others to the structure's
        // members. One value is tested at a time, so a failure names the attribute and the form
        // that caused it.
        const bool unit =
            attribute == kAtLanguage || attribute == kAtStrOffsetsBase || attribute == kAtAddrBase;
        std::vector<Attr> flags;
        if (!unit) flags.push_back(value);
        // Takes the list by value and adds the value under test behind name, type and offset. For
        // a unit attribute "flags" is empty and the members stay as they are.
        const auto with = [&](std::vector<Attr> attrs) {
          attrs.insert(attrs.end(), flags.begin(), flags.end());
          return attrs;
        };
        std::vector<Attr> s_attrs = {name("s"), size(16)};
        // A structure that is only declared keeps its members to itself, so a value wrongly taken
        // as a flag here would turn the whole output into "s whole".
        if (attribute == kAtDeclaration) s_attrs.push_back(value);
        const auto entries =
            with_bases({array("c", "short", {3}),
                        die(kTagStructure, s_attrs,
                            {die(kTagMember, {name("k"), type("int"), flag(kAtDeclaration),
                                              flag(kAtExternal), flag(kAtArtificial)}),
                             die(kTagMember, with({name("a"), type("int"), offset(0)})),
                             die(kTagMember, with({name("b"), type("int"), offset(4)})),
                             die(kTagMember, with({name("c"), type("c"), offset(8)}))},
                            "s"),
                        variable("s", "s", 0x100)});
        std::vector<Attr> unit_attrs = {name("test.c")};
        if (unit) unit_attrs.push_back(value);
        // The writer is used directly because the unit's own attributes are part of the test, and
        // one_unit is given just the entries below them.
        DwarfWriter w(layout.big_endian);
        w.unit(layout, {die(kTagCompileUnit, unit_attrs, entries)});
        const Outcome got = run(w.finish(), {{0x100, 16, "s"}});
        EXPECT_TRUE(got.ok) << attribute << " in form " << value.form << ", " << describe(layout);
        // The same text for each attribute, form and layout. A value taken as a set flag would
        // drop a, b and c; one taken as a base or a language has to leave no trace either.
        EXPECT_EQ("s.a 100 4\ns.b 104 4\ns.c[0] 108 2\ns.c[1] 10a 2\ns.c[2] 10c 2\n", got.text)
            << attribute << " in form " << value.form << ", " << describe(layout);
      }
    }
  }
}

// --- Values, bounds and state at their edges ---------------------------------

struct Edge {
  const char* what;
  // References go by label, so one row can be written in every layout and the offsets are worked
  // out anew each time.
  std::vector<Node> entries;  // in one compile unit, after the base types
  std::vector<Candidate> candidates;
  const char* expected;  // nullptr: the file is refused
};

std::vector<Edge> edge_rows() {
  // Two shorts in 4 bytes: a type whose expansion, ".a" and ".b", is easy to tell from a variable
  // left whole.
  const auto s2 = structure("s", "s", 4, {member("a", "short", 0), member("b", "short", 2)});
  std::vector<Edge> rows;
  for (uint32_t form : {kFormRef1, kFormRef2, kFormRef4, kFormRef8, kFormRefUdata, kFormRefAddr}) {
    rows.push_back({"a typedef's type in each form of reference",
                    {s2, die(kTagTypedef, {name("t"), {kAtType, form, ref("s")}}, {}, "t"),
                     variable("v", "t", 0x100)},
                    {{0x100, 4, "v"}},
                    "v.a 100 2\nv.b 102 2\n"});
  }
  // Guards against a location kept from the entry before. If "b" inherited 0x100 from "a", it
  // would match its candidate and be listed as b.a and b.b.
  rows.push_back({"a variable without a location after one with it at the candidate's address",
                  {s2, variable("a", "int", 0x100), die(kTagVariable, {name("b"), type("s")})},
                  {{0x100, 4, "a"}, {0x100, 4, "b"}},
                  "a whole\nb whole\n"});
  // The pointer's size of -1 counts as none, so p takes its place up to the next member. That is a
  // at 8, since the member at -4 is dropped: 8 bytes. The array starts at index -2, which lies at
  // offset 8.
  rows.push_back(
      {"negative implicit constants: no size, a member left out, a lower bound below 0",
       {die(kTagPointer, {{kAtByteSize, kFormImplicitConst, num(uint64_t(-1))}}, {}, "p"),
        die(kTagArray, {type("char")},
            {die(kTagSubrange, {{kAtLowerBound, kFormImplicitConst, num(uint64_t(-2))},
                                {kAtCount, kFormData1, num(2)}})},
            "a"),
        structure(
            "t", "t", 12,
            {member("p", "p", 0),
             die(kTagMember, {name("neg"),
                              type("int"),
                              {kAtDataMemberLocation, kFormImplicitConst, num(uint64_t(-4))}}),
             member("a", "a", 8)}),
        variable("v", "t", 0x100)},
       {{0x100, 12, "v"}},
       "v.p 100 8\nv.a[-2] 108 1\nv.a[-1] 109 1\n"});
  // The size of -1 makes "o" reach to the next member, 4 bytes. A count of -1 leaves the array's
  // length unknown, so "n" is one line to the end of the structure, 8 - 4 = 4.
  rows.push_back(
      {"a negative byte size and a negative count",
       {die(kTagBase, {name("odd"), {kAtByteSize, kFormSdata, num(uint64_t(-1))}}, {}, "odd"),
        die(kTagArray, {type("char")},
            {die(kTagSubrange, {{kAtCount, kFormSdata, num(uint64_t(-1))}})}, "neg"),
        structure("t", "t", 8, {member("o", "odd", 0), member("n", "neg", 4)}),
        variable("v", "t", 0x100)},
       {{0x100, 8, "v"}},
       "v.o 100 4\nv.n 104 4\n"});
  // Both bounds are inclusive, so 5 to 5 is 5 - 5 + 1 = 1 element, and its index is 5, not 0.
  rows.push_back({"a dimension of one element: its upper bound its lower bound",
                  {die(kTagArray, {type("int")},
                       {die(kTagSubrange, {{kAtLowerBound, kFormData1, num(5)},
                                           {kAtUpperBound, kFormData1, num(5)}})},
                       "one"),
                   variable("v", "one", 0x100)},
                  {{0x100, 4, "v"}},
                  "v[5] 100 4\n"});
  // The size is 2 to the power of 32, one more than 32 bits can hold. It must stop at the largest
  // value and not wrap around to 0.
  rows.push_back({"a line of more than FFFFFFFF bytes shows FFFFFFFF",
                  {die(kTagBase, {name("huge"), {kAtByteSize, kFormData8, num(uint64_t{1} << 32)}},
                       {}, "huge"),
                   structure("t", "t", 8, {member("a", "int", 0), member("h", "huge", 4)}),
                   variable("v", "t", 0x100)},
                  {{0x100, 8, "v"}},
                  "v.a 100 4\nv.h 104 4294967295\n"});
  // Members that get no line still end the place of the one before. The bit-field starts at bit
  // 48, byte 6, so x has 6 bytes; the artificial member at 11 leaves y with 11 - 8 = 3.
  rows.push_back(
      {"places ended by a bit-field and by an artificial member",
       {die(kTagPointer, {type("char")}, {}, "p"),
        structure("t", "t", 16,
                  {member("x", "p", 0),
                   die(kTagMember, {name("bits"),
                                    type("int"),
                                    {kAtBitSize, kFormData1, num(3)},
                                    {kAtDataBitOffset, kFormData1, num(48)}}),
                   member("y", "p", 8),
                   die(kTagMember, {name("_vptr"), type("p"), offset(11), flag(kAtArtificial)})}),
        variable("v", "t", 0x100)},
       {{0x100, 16, "v"}},
       "v.x 100 6\nv.y 108 3\n"});
  // Neither the structure nor the pointer has a size. The symbol's 7 bytes then end the last
  // place: 7 - 2 = 5 for b.
  rows.push_back(
      {"the symbol's size as the place at the top",
       {die(kTagPointer, {type("char")}, {}, "p"),
        die(kTagStructure, {name("t")}, {member("a", "short", 0), member("b", "p", 2)}, "t"),
        variable("v", "t", 0x100)},
       {{0x100, 7, "v"}},
       "v.a 100 2\nv.b 102 5\n"});
  // An element type in a type unit leaves the variable whole even when an ordinary member, like x
  // of "w", could have been listed.
  rows.push_back({"an array whose element type is in a type unit",
                  {die(kTagArray, {{kAtType, kFormRefSig8, num(0x1234)}}, {subrange(1)}, "a"),
                   structure("t", "t", 8, {member("x", "int", 0), member("a", "a", 4)}),
                   variable("v", "a", 0x100), variable("w", "t", 0x200)},
                  {{0x100, 8, "v"}, {0x200, 8, "w"}},
                  "v whole\nw whole\n"});
  // The declaration's array has no bound and could only be whole. The definition's own type has to
  // win over the one it could take from its specification.
  rows.push_back(
      {"a definition of an array declared without its bound: the definition's type",
       {die(kTagArray, {type("int")}, {die(kTagSubrange, {})}, "open"), array("three", "int", {3}),
        die(kTagVariable, {name("table"), type("open"), flag(kAtExternal), flag(kAtDeclaration)},
            {}, "decl"),
        die(kTagVariable,
            {{kAtSpecification, kFormRef4, ref("decl")}, type("three"), location(0x100)})},
       {{0x100, 12, "table"}},
       "table[0] 100 4\ntable[1] 104 4\ntable[2] 108 4\n"});
  rows.push_back(
      {"a definition without a type of its own takes its declaration's",
       {array("three", "int", {3}),
        die(kTagVariable, {name("table"), type("three"), flag(kAtDeclaration)}, {}, "decl"),
        die(kTagVariable, {{kAtSpecification, kFormRef4, ref("decl")}, location(0x100)})},
       {{0x100, 12, "table"}},
       "table[0] 100 4\ntable[1] 104 4\ntable[2] 108 4\n"});
  // All variants are listed, whichever one is in use at run time, so a and b both stand at offset
  // 4 and overlap.
  rows.push_back(
      {"a variant part's members as a union's",
       {structure("r", "r", 8,
                  {member("k", "char", 0), die(kTagVariantPart, {},
                                               {die(kTagVariant, {}, {member("a", "int", 4)}),
                                                die(kTagVariant, {}, {member("b", "char", 4)})})}),
        variable("v", "r", 0x100)},
       {{0x100, 8, "v"}},
       "v.k 100 1\nv.a 104 4\nv.b 104 1\n"});
  // In column-major order the first index moves fastest: c[1][0] is 2 bytes on, c[0][1] is 4. A
  // stride of 3 bytes puts s[1] at 10c + 3 = 10f. With a stride of 4 bits the second element would
  // begin inside a byte, so that array stays whole.
  rows.push_back(
      {"column-major and strided arrays",
       {die(kTagArray, {type("short"), {kAtOrdering, kFormData1, num(1)}},
            {subrange(1), subrange(2)}, "c"),
        die(kTagArray, {type("char"), {kAtByteStride, kFormData1, num(3)}}, {subrange(1)}, "s"),
        die(kTagArray, {type("char"), {kAtBitStride, kFormData1, num(4)}}, {subrange(3)}, "packed"),
        structure("t", "t", 20,
                  {member("c", "c", 0), member("s", "s", 12), member("p", "packed", 18)}),
        variable("v", "t", 0x100)},
       {{0x100, 20, "v"}},
       "v.c[0][0] 100 2\nv.c[1][0] 102 2\nv.c[0][1] 104 2\nv.c[1][1] 106 2\n"
       "v.c[0][2] 108 2\nv.c[1][2] 10a 2\nv.s[0] 10c 1\nv.s[1] 10f 1\nv.p 112 2\n"});
  return rows;
}

TEST(DwarfReaderTest, EdgesOfValuesBoundsAndState) {
  for (const Edge& row : edge_rows()) {
    for (const Layout& layout : every_layout()) {
      const Outcome got = run(one_unit(layout, with_bases(row.entries)), row.candidates);
      // The result is compared before the text, so that a refused input shows up as such and not
      // just as an empty or different text.
      EXPECT_EQ(row.expected != nullptr, got.ok) << row.what << ", " << describe(layout);
      if (row.expected) {
        EXPECT_EQ(row.expected, got.text) << row.what << ", " << describe(layout);
      }
    }
  }
}

// References at their unit's end, in the typedef's reference and the
// member's: refused in every form.
TEST(DwarfReaderTest, TypedefReferencesAtTheUnitsEnd) {
  for (const Layout& layout : every_layout()) {
    for (uint32_t form : {kFormRef1, kFormRef2, kFormRef4, kFormRef8, kFormRefUdata}) {
      const auto make = [&](int64_t shift) {
        // The reference is written as 0 first, because the unit's length is not known until the
        // unit has been written once.
        Sections s = one_unit(
            layout, with_bases({die(kTagTypedef, {name("t"), {kAtType, form, num(0)}}, {}, "t"),
                                variable("v", "t", 0x100)}));
        // The unit's length, as its reference: one past its last byte.
        Entries probe(s.view(), false);
        EXPECT_TRUE(probe.read_units());
        const Unit& unit = probe.units()[0];
        (void)shift;
        // A unit's reference counts from the unit's start, so end minus start is the first offset
        // that is no longer inside it.
        return std::make_pair(s, uint64_t{unit.end - unit.start});
      };
      auto [s, length] = make(0);
      // Patch the typedef's reference: it follows its inline name "t".
      const size_t at = s.info.find(std::string("t\0", 2)) + 2;
      Out patch(layout.big_endian);
      // The one-byte form can hold this reference only while the unit is shorter than 256 bytes;
      // larger entries in this test would break that case.
      const int size = form == kFormRef1 ? 1 : form == kFormRef2 ? 2 : form == kFormRef8 ? 8 : 4;
      if (form == kFormRefUdata) {
        // The number is padded to 5 bytes so that it replaces exactly as many as it covers. A
        // shorter one would move the entries behind it and make the unit's stated length wrong.
        patch.uleb(length, 5);
        s.info.replace(at, 5, patch.s);
      } else {
        patch.uint(length, size);
        s.info.replace(at, static_cast<size_t>(size), patch.s);
      }
      EXPECT_FALSE(run(s, {{0x100, 4, "v"}}).ok) << form << ", " << describe(layout);
    }
  }
}

// A skip that runs into its unit's end, its subtrees not closed, and the
// subtrees of a later unit: each where it is.
TEST(DwarfReaderTest, SubtreesAfterAnEarlierSkip) {
  for (const Layout& layout : every_layout()) {
    DwarfWriter w(layout.big_endian);
    Node open_ended = structure("n", "n", 4, {member("z", "int", 0)});
    // "n" is defined inside "a" but is no member of it, so its z must not appear. Reading "a" has
    // to get past that subtree first.
    Node outer = structure("a", "a", 8, {member("x", "int", 0), open_ended});
    w.unit(layout, {compile_unit(with_bases({outer, variable("v", "a", 0x100)}))});
    // Here the nested definition comes before the members: y and w are found only if the subtree
    // of "m" is skipped to its right end, whatever was noted while the first unit was read.
    w.unit(layout,
           {compile_unit(with_bases({structure("b", "b", 8,
                                               {structure("m", "m", 4, {member("q", "int", 0)}),
                                                member("y", "int", 0), member("w", "short", 4)}),
                                     variable("u", "b", 0x200)}))});
    Sections s = w.finish();
    const std::string expected = "v.x 100 4\nu.y 200 4\nu.w 204 2\n";
    EXPECT_EQ(expected, run(s, {{0x100, 8, "v"}, {0x200, 8, "u"}}).text) << describe(layout);
  }
}

// Units of DWARF 2 and 3 sharing one table: DW_FORM_ref_addr has the
// address's size in one and the offset's in the other.
TEST(DwarfReaderTest, TablesSharedByFormatsOfReferences) {
  for (bool big : {false, true}) {
    // The same address and offset sizes: only DW_FORM_ref_addr's differs.
    Layout two{2, false, big, 8};
    Layout three{3, false, big, 8};
    DwarfWriter w(big);
    // The members' references use the section-wide form. With 8-byte addresses each takes 8 bytes
    // in the DWARF 2 unit and the size of an offset in the DWARF 3 unit.
    const Node s =
        structure("s", "s", 4,
                  {die(kTagMember, {name("a"), {kAtType, kFormRefAddr, ref("short")}, offset(0)}),
                   die(kTagMember, {name("b"), {kAtType, kFormRefAddr, ref("short")}, offset(2)})});
    w.unit(two, {compile_unit(with_bases({s, variable("v", "s", 0x100)}))});
    UnitOptions shared;
    // Makes the second unit use the first one's table. Sizes of entries worked out for that table
    // under one version would be wrong under the other, and b's offset would be read from the
    // wrong bytes.
    shared.table = 0;
    w.unit(
        three,
        {compile_unit(with_bases(
            {structure(
                 "t", "s", 4,
                 {die(kTagMember, {name("a"), {kAtType, kFormRefAddr, ref("short")}, offset(0)}),
                  die(kTagMember, {name("b"), {kAtType, kFormRefAddr, ref("short")}, offset(2)})}),
             variable("w", "t", 0x200)}))},
        shared);
    EXPECT_EQ("v.a 100 2\nv.b 102 2\nw.a 200 2\nw.b 202 2\n",
              run(w.finish(), {{0x100, 4, "v"}, {0x200, 4, "w"}}).text)
        << big;
  }
}

// Elements without a size, in a place without one (past the end of the
// structure that holds them), take the address size of their unit, 2 or 8.
TEST(DwarfReaderTest, ElementsWithoutASizeByTheAddressSize) {
  for (uint8_t address_size : {2, 8}) {
    Layout layout;
    layout.address_size = address_size;
    const Outcome got = run(
        one_unit(layout,
                 with_bases({die(kTagPointer, {type("char")}, {}, "p"), array("a", "p", {2}),
                             structure("t", "t", 2, {member("x", "char", 0), member("a", "a", 4)}),
                             variable("v", "t", 0x100)})),
        {{0x100, 0, "v"}});
    // With 2-byte addresses a[1] is at 104 + 2 = 106, with 8-byte ones at 10c. The text is 36
    // characters long, so the buffer of 64 is enough.
    char expected[64];
    std::snprintf(expected, sizeof(expected), "v.x 100 1\nv.a[0] 104 %u\nv.a[1] %x %u\n",
                  address_size, 0x104 + address_size, address_size);
    // Printed through int because a uint8_t would go to the message as a character.
    EXPECT_EQ(expected, got.text) << int{address_size};
  }
}

}  // namespace
}  // namespace varloom
