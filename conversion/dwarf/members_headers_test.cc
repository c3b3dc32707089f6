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

TEST(DwarfReaderTest, AbbreviationsThatNoEntryUses) {
  std::string thousand;
  for (uint64_t code = 1000; code < 2000; ++code) {
    thousand += abbreviation(code, code % 2 ? kTagVariable : kTagStructure, kEveryForm);
  }
  std::string redefined;  // of every code that the entries use, in forms that would misread them
  for (uint64_t code = 1; code <= 30; ++code) {
    redefined += abbreviation(code, kTagVariable, {kFormBlock4, kFormString});
  }
  std::string sparse;
  for (uint64_t i = 0; i < 1000; ++i) {
    sparse += abbreviation((uint64_t{1} << 40) + i * 1000003, kTagBase, kEveryForm);
  }
  const struct {
    const char* what;
    std::function<Sections(const Sections&)> change;
  } rows[] = {
      {"one of every form",
       [](const Sections& s) {
         return with_abbreviations(s, abbreviation(1000, kTagVariable, kEveryForm));
       }},
      {"a thousand of every form",
       [&](const Sections& s) { return with_abbreviations(s, thousand); }},
      {"later definitions of the codes used",
       [&](const Sections& s) { return with_abbreviations(s, redefined); }},
      {"codes far apart, and later definitions",
       [&](const Sections& s) { return with_abbreviations(s, sparse + redefined); }},
      {"one of every form where the section ends, without the table's 0",
       [](const Sections& s) {
         return ending_with(s, abbreviation(1000, kTagVariable, kEveryForm));
       }},
  };
  for (const auto& row : rows) {
    for (const Layout& layout : every_layout()) {
      const Outcome got = run(row.change(good_file(layout)), {{0x100, 4, "v"}});
      EXPECT_TRUE(got.ok) << row.what << ", " << describe(layout);
      EXPECT_EQ("v.a 100 2\nv.b 102 2\n", got.text) << row.what << ", " << describe(layout);
    }
  }
}

// --- Type units and unit headers ------------------------------------------------

// The layouts of DWARF 5, the only version with type units in .debug_info.
std::vector<Layout> dwarf5_layouts() {
  std::vector<Layout> all;
  for (const Layout& layout : every_layout()) {
    if (layout.version == 5) all.push_back(layout);
  }
  return all;
}

// A type unit of |unit_type| (DW_UT_type or DW_UT_split_type) holding the
// structure "tu_s" of two shorts, and a compile unit whose variable "v" at
// 100 refers to it with DW_FORM_ref_addr, the type unit first or last; or,
// |by_member|, whose variable is of a structure of its own unit, of a short
// and a member that refers to the type unit's short. |change| may alter the
// type unit's entries, options and layout.
Sections type_unit_and_variable(
    const Layout& layout, int unit_type, bool type_unit_first, bool by_member,
    const std::function<void(Node*, UnitOptions*, Layout*)>& change = nullptr) {
  Node type_unit =
      die(0x41, {},
          {base("tu_short", "short", 2),
           structure("tu_s", "s", 4, {member("a", "tu_short", 0), member("b", "tu_short", 2)})});
  UnitOptions options;
  options.unit_type = unit_type;
  Layout type_layout = layout;
  if (change) change(&type_unit, &options, &type_layout);
  const Node unit =
      by_member
          ? compile_unit(with_bases(
                {structure("s", "s", 4,
                           {member("a", "short", 0),
                            die(kTagMember,
                                {name("b"), {kAtType, kFormRefAddr, ref("tu_short")}, offset(2)})}),
                 variable("v", "s", 0x100)}))
          : compile_unit({die(kTagVariable,
                              {name("v"), {kAtType, kFormRefAddr, ref("tu_s")}, location(0x100)})});
  DwarfWriter w(layout.big_endian);
  if (type_unit_first) w.unit(type_layout, {type_unit}, options);
  w.unit(layout, {unit});
  if (!type_unit_first) w.unit(type_layout, {type_unit}, options);
  return w.finish();
}

// A type unit's entries start after its signature and type offset; a type
// there is read when a compile unit refers to it by its offset in the
// section, wherever the type unit stands.
TEST(DwarfReaderTest, TypeInATypeUnitReachedByItsOffset) {
  for (const Layout& layout : dwarf5_layouts()) {
    for (int unit_type : {2, 6}) {
      for (bool first : {true, false}) {
        for (bool by_member : {false, true}) {
          const Outcome got =
              run(type_unit_and_variable(layout, unit_type, first, by_member), {{0x100, 4, "v"}});
          const std::string what = describe(layout) + ", unit type " + std::to_string(unit_type) +
                                   (first ? ", type unit first" : ", type unit last") +
                                   (by_member ? ", a member's type" : ", the variable's type");
          EXPECT_TRUE(got.ok) << what;
          EXPECT_EQ("v.a 100 2\nv.b 102 2\n", got.text) << what;
        }
      }
    }
  }
}

struct BadHeader {
  std::string what;
  std::function<Sections(const Layout&)> make;
};

// good_file() and after it a type unit of |unit_type| without entries, which
// nothing refers to, of |type_layout| and |options|, the last |cut| bytes
// of it and of the section removed.
Sections good_file_and_type_unit(const Layout& layout, int unit_type, const Layout& type_layout,
                                 UnitOptions options, int cut = 0) {
  DwarfWriter w(layout.big_endian);
  w.unit(layout, {compile_unit(with_bases(
                     {structure("s", "s", 4, {member("a", "short", 0), member("b", "short", 2)}),
                      variable("v", "s", 0x100)}))});
  options.unit_type = unit_type;
  options.length_shift = -cut;
  w.unit(type_layout, {}, options);
  Sections s = w.finish();
  s.info.resize(s.info.size() - static_cast<size_t>(cut));
  return s;
}

// Headers of DWARF 5 units that cannot be read, type units among them, each
// after the compile unit that describes the candidate "v"; and type units
// whose table cannot be read, reached by a reference.
std::vector<BadHeader> unit_header_rows() {
  std::vector<BadHeader> rows;
  for (int unit_type : {2, 6}) {
    const std::string unit = unit_type == 2 ? "a type unit" : "a split type unit";
    rows.push_back(
        {unit + " whose abbreviation offset is outside its section", [=](const Layout& l) {
           UnitOptions o;
           o.abbrev_shift = 100000;
           return good_file_and_type_unit(l, unit_type, l, o);
         }});
    for (uint8_t address_size : {0, 9}) {
      rows.push_back(
          {unit + " of address size " + std::to_string(address_size), [=](const Layout& l) {
             Layout odd = l;
             odd.address_size = address_size;
             return good_file_and_type_unit(l, unit_type, odd, {});
           }});
    }
    for (int cut : {1, 8}) {
      rows.push_back(
          {unit + " that ends " + std::to_string(cut) +
               " bytes before its signature and type offset do",
           [=](const Layout& l) { return good_file_and_type_unit(l, unit_type, l, {}, cut); }});
    }
    // Its table read first where a reference leads, the variable's type or a
    // member's, after the compile unit's.
    for (bool by_member : {false, true}) {
      rows.push_back({unit + " whose abbreviation table has a form that is not defined, " +
                          (by_member ? "a member's type" : "the variable's type"),
                      [=](const Layout& l) {
                        return type_unit_and_variable(
                            l, unit_type, false, by_member, [](Node* e, UnitOptions*, Layout*) {
                              e->attrs.push_back({kAtUser, 0x2d, raw("")});
                            });
                      }});
    }
  }
  // A unit of 32-bit DWARF after the good one: its length, its version 5,
  // then only |header| of the bytes that should follow.
  for (const std::string& header : {std::string("\x01", 1), std::string("\x01\x04\0\0", 4)}) {
    rows.push_back(
        {"a DWARF 5 unit that ends " + std::to_string(header.size()) + " bytes after its version",
         [=](const Layout& l) {
           return patched(good_file(l), [&](Sections* s) {
             Out unit(l.big_endian);
             unit.uint(2 + header.size(), 4);
             unit.uint(5, 2);
             s->info += unit.s + header;
           });
         }});
  }
  return rows;
}

TEST(DwarfReaderTest, UnitHeadersThatCannotBeRead) {
  for (const BadHeader& row : unit_header_rows()) {
    for (const Layout& layout : dwarf5_layouts()) {
      EXPECT_FALSE(run(row.make(layout), {{0x100, 4, "v"}}).ok)
          << row.what << ", " << describe(layout);
    }
  }
  // The same files unchanged read.
  for (const Layout& layout : dwarf5_layouts()) {
    for (int unit_type : {2, 6}) {
      EXPECT_EQ("v.a 100 2\nv.b 102 2\n",
                run(good_file_and_type_unit(layout, unit_type, layout, {}), {{0x100, 4, "v"}}).text)
          << "a type unit of type " << unit_type << " after, " << describe(layout);
      EXPECT_EQ("v.a 100 2\nv.b 102 2\n",
                run(type_unit_and_variable(layout, unit_type, false, true), {{0x100, 4, "v"}}).text)
          << "a member's type in a type unit of type " << unit_type << ", " << describe(layout);
    }
  }
}

// --- Candidates described twice --------------------------------------------------

// 70 candidates, each described by two units with different members: the
// first unit counts for each, also for those past the first 64, whose marks
// are kept in another word; the first unit's entries in address order or
// in reverse.
TEST(DwarfReaderTest, ManyCandidatesDescribedTwice) {
  constexpr int kCount = 70;
  for (bool reverse : {false, true}) {
    std::vector<Candidate> candidates;
    std::vector<Node> first =
        with_bases({structure("s", "s", 4, {member("a", "short", 0), member("b", "short", 2)})});
    std::vector<Node> second =
        with_bases({structure("t", "t", 4, {member("x", "short", 0), member("y", "short", 2)})});
    std::string expected;
    for (int i = 0; i < kCount; ++i) {
      char n[8];
      std::snprintf(n, sizeof(n), "v%02d", i);
      const uint32_t address = 0x1000 + 4 * static_cast<uint32_t>(i);
      candidates.push_back({address, 4, n});
      char lines[64];
      std::snprintf(lines, sizeof(lines), "%s.a %x 2\n%s.b %x 2\n", n, address, n, address + 2);
      expected += lines;
      second.push_back(variable(n, "t", address));
    }
    for (int k = 0; k < kCount; ++k) {
      const int i = reverse ? kCount - 1 - k : k;
      first.push_back(variable(candidates[i].name, "s", candidates[i].address));
    }
    DwarfWriter w(false);
    w.unit(Layout{}, {compile_unit(first)});
    w.unit(Layout{}, {compile_unit(second)});
    const Outcome got = run(w.finish(), candidates);
    EXPECT_TRUE(got.ok) << (reverse ? "in reverse" : "in address order");
    EXPECT_EQ(expected, got.text) << (reverse ? "in reverse" : "in address order");
  }
}

// Every cut of a good file, and every byte changed to each of a few
// values: no crash, no read outside the sections (under the sanitizers),
// and the sink's contract kept.
TEST(DwarfReaderTest, CutAndChangedFiles) {
  for (bool big : {false, true}) {
    Layout layout;
    layout.version = 5;
    layout.big_endian = big;
    const auto entries = with_bases(
        {structure("s", "s", 8,
                   {member("a", "short", 0), member("b", "short", 2), member("c", "int", 4)}),
         array("two", "s", {2}), variable("v", "two", 0x100),
         die(kTagVariable, {{kAtName, kFormStrx1, text("w")},
                            type("s"),
                            {kAtLocation, kFormExprloc, block(bytes("\xa1\x00"))}})});
    UnitOptions options;
    options.addresses = {0x200};
    const Sections whole = one_unit(layout, entries, options,
                                    {{kAtStrOffsetsBase, kFormSecOffset, {Val::kStrBase, 0, ""}},
                                     {kAtAddrBase, kFormSecOffset, {Val::kAddrBase, 0, ""}}});
    const std::vector<Candidate> candidates = {{0x100, 16, "v"}, {0x200, 8, "w"}};
    ASSERT_TRUE(run(whole, candidates).ok);
    std::string* parts[] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    for (int part = 0; part < 6; ++part) {
      Sections cut = whole;
      parts[0] = &cut.info;
      parts[1] = &cut.abbrev;
      parts[2] = &cut.str;
      parts[3] = &cut.line_str;
      parts[4] = &cut.str_offsets;
      parts[5] = &cut.addr;
      const std::string original = *parts[part];
      for (size_t n = 0; n < original.size(); ++n) {
        // A copy of exactly the cut's size, so that the sanitizers see a
        // read past its end.
        *parts[part] = original.substr(0, n);
        run(cut, candidates);
        for (char value : {'\0', '\x01', '\x7f', '\x80', '\xff'}) {
          *parts[part] = original;
          (*parts[part])[n] = value;
          run(cut, candidates);
        }
      }
    }
  }
}

}  // namespace
}  // namespace varloom
