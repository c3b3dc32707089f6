/*
 * Builds small DWARF images in memory and checks what the reader prints for candidate variables in
 * them. Helpers such as structure and die make trees of entries, one_unit or a DwarfWriter turns
 * them into sections, and run reads those with a list of candidates, each an address, a size and a
 * name. A line such as "s.a 100 4" holds a path, a hexadecimal address and a decimal size, while
 * "a whole" is a candidate not split into parts. Entries refer to each other by label, also across
 * the units added to one writer before finish.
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

// Before DWARF 4 a member offset in data4 or data8 form refers to a location list, so b and c have
// no known place and only a is listed. From version 4 on it is a plain number: 0x100 + 6 gives 106
// for c, which is listed although it lies inside b.
TEST(DwarfReaderTest, MemberOffsetsInData4ByVersion) {
  const auto entries = with_bases(
      {structure(
           "s", "s", 8,
           {member("a", "int", 0),
            die(kTagMember, {name("b"), type("int"), {kAtDataMemberLocation, kFormData4, num(4)}}),
            die(kTagMember,
                {name("c"), type("short"), {kAtDataMemberLocation, kFormData8, num(6)}})}),
       variable("s", "s", 0x100)});
  for (const Layout& layout : every_layout()) {
    const char* expected =
        layout.version >= 4 ? "s.a 100 4\ns.b 104 4\ns.c 106 2\n" : "s.a 100 4\n";
    EXPECT_EQ(expected, run(one_unit(layout, entries), {{0x100, 8, "s"}}).text) << describe(layout);
  }
}

// Arrays of languages that count from 1, unless a lower bound says.
TEST(DwarfReaderTest, LowerBoundByLanguage) {
  // Array a gives only an upper bound of 2, so it has 2 elements when counted from 1 and 3 when
  // counted from 0. Array b states both bounds and must keep its two elements whatever the
  // language.
  const auto entries = with_bases({die(kTagArray, {type("int")}, {subrange(2)}, "a"),
                                   die(kTagArray, {type("int")},
                                       {die(kTagSubrange, {{kAtLowerBound, kFormData1, num(0)},
                                                           {kAtUpperBound, kFormData1, num(1)}})},
                                       "b"),
                                   variable("a", "a", 0x100), variable("b", "b", 0x200)});
  // DWARF 5's table of languages whose default lower bound is 1: Ada 83,
  // COBOL 74 and 85, Fortran 77, 90, 95, 2003 and 2008, Pascal 83,
  // Modula-2, Ada 95, PL/I, Modula-3, Julia.
  const std::vector<uint64_t> from_one = {0x03, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a,
                                          0x0d, 0x0e, 0x0f, 0x17, 0x1f, 0x22, 0x23};
  for (uint64_t language = 0; language <= 0x30; ++language) {
    const bool one = std::find(from_one.begin(), from_one.end(), language) != from_one.end();
    DwarfWriter w(false);
    Node unit = die(kTagCompileUnit, {{kAtLanguage, kFormData1, num(language)}}, entries);
    w.unit(Layout{}, {unit});
    EXPECT_EQ(one ? "a[1] 100 4\na[2] 104 4\nb[0] 200 4\nb[1] 204 4\n"
                  : "a[0] 100 4\na[1] 104 4\na[2] 108 4\nb[0] 200 4\nb[1] 204 4\n",
              run(w.finish(), {{0x100, 12, "a"}, {0x200, 8, "b"}}).text)
        << "language " << language;
  }
}

// Every form, under an attribute that no reader knows, on a variable and
// on the other entries, directly and through DW_FORM_indirect: each is
// stepped over.
TEST(DwarfReaderTest, EveryFormIsSteppedOver) {
  const std::vector<Attr> every = {
      {kAtUser, kFormAddr, num(0x1234)},
      {kAtUser, kFormBlock2, block("ab")},
      {kAtUser, kFormBlock4, block("abc")},
      {kAtUser, kFormData2, num(2)},
      {kAtUser, kFormData4, num(4)},
      {kAtUser, kFormData8, num(8)},
      {kAtUser, kFormString, text("inline")},
      {kAtUser, kFormBlock, block(std::string(200, 'x'))},
      {kAtUser, kFormBlock1, block("a")},
      {kAtUser, kFormData1, num(1)},
      {kAtUser, kFormFlag, num(1)},
      {kAtUser, kFormSdata, num(uint64_t(-300))},
      {kAtUser, kFormStrp, text("in str")},
      {kAtUser, kFormUdata, num(uint64_t(1) << 40)},
      {kAtUser, kFormRefAddr, ref("int")},
      {kAtUser, kFormRef1, num(0)},
      {kAtUser, kFormRef2, num(0)},
      {kAtUser, kFormRef4, ref("int")},
      {kAtUser, kFormRef8, ref("int")},
      {kAtUser, kFormRefUdata, ref("int")},
      {kAtUser, kFormSecOffset, num(0)},
      {kAtUser, kFormExprloc, block(bytes("\x03\x00\x00\x00\x00"))},
      {kAtUser, kFormFlagPresent, num(1)},
      {kAtUser, kFormStrx, text("indexed")},
      {kAtUser, kFormAddrx, num(300)},
      {kAtUser, kFormRefSup4, num(4)},
      {kAtUser, kFormStrpSup, num(4)},
      {kAtUser, kFormData16, num(16)},
      {kAtUser, kFormLineStrp, text("in line_str")},
      {kAtUser, kFormRefSig8, num(8)},
      {kAtUser, kFormImplicitConst, num(uint64_t(-5))},
      {kAtUser, kFormLoclistx, num(200)},
      {kAtUser, kFormRnglistx, num(1000)},
      {kAtUser, kFormRefSup8, num(8)},
      {kAtUser, kFormStrx1, text("one")},
      {kAtUser, kFormStrx2, text("two")},
      {kAtUser, kFormStrx3, text("three")},
      {kAtUser, kFormStrx4, text("four")},
      {kAtUser, kFormAddrx1, num(1)},
      {kAtUser, kFormAddrx2, num(2)},
      {kAtUser, kFormAddrx3, num(3)},
      {kAtUser, kFormAddrx4, num(4)},
      {kAtUser, kFormGnuAddrIndex, num(130)},
      {kAtUser, kFormGnuStrIndex, text("gnu index")},
      {kAtUser, kFormGnuRefAlt, num(4)},
      {kAtUser, kFormGnuStrpAlt, num(4)},
  };
  // An implicit constant keeps its value in the abbreviation table and not in the entry, so it
  // cannot follow an indirect form code. The fourth field of each new attribute is the real form,
  // which DWARF stores in the entry ahead of the value.
  std::vector<Attr> indirect;
  for (const Attr& a : every) {
    if (a.form != kFormImplicitConst) indirect.push_back({a.name, kFormIndirect, a.value, a.form});
  }
  for (const auto& attrs : {every, indirect}) {
    // The unknown attributes stand in front of name, type and location, so one stepped over by a
    // wrong number of bytes shifts everything behind it and shows up in the expected lines.
    std::vector<Attr> var_attrs = attrs;
    var_attrs.push_back(name("v"));
    var_attrs.push_back(type("s"));
    var_attrs.push_back(location(0x100));
    std::vector<Attr> member_attrs = attrs;
    member_attrs.push_back(name("m"));
    member_attrs.push_back(type("short"));
    member_attrs.push_back(offset(2));
    std::vector<Attr> other = attrs;
    other.push_back(name("f"));
    // The subprogram and its nested variable print nothing, but they come before s and v, so the
    // reader must get past them and back to the outer level first.
    const auto entries = with_bases(
        {die(kTagSubprogram, other, {die(kTagVariable, attrs)}),
         structure("s", "s", 4, {member("a", "short", 0), die(kTagMember, member_attrs)}),
         die(kTagVariable, var_attrs)});
    for (const Layout& layout : every_layout()) {
      const bool indirectly = attrs.size() != every.size();
      EXPECT_EQ("v.a 100 2\nv.m 102 2\n",
                run(one_unit(layout, entries, {},
                             {{kAtStrOffsetsBase, kFormSecOffset, {Val::kStrBase, 0, ""}}}),
                    {{0x100, 4, "v"}})
                    .text)
          << describe(layout) << (indirectly ? ", indirect forms" : "");
    }
  }
}

// Names and references in every form that can hold them.
TEST(DwarfReaderTest, NamesAndReferencesInEveryForm) {
  // The number beside each form is the first DWARF version it is tried in, with 0 for all of them.
  const std::vector<std::pair<uint32_t, uint32_t>> names = {
      {kFormString, 0},      {kFormStrp, 0},    {kFormLineStrp, 5}, {kFormStrx, 5},
      {kFormStrx1, 5},       {kFormStrx2, 5},   {kFormStrx3, 5},    {kFormStrx4, 5},
      {kFormGnuStrIndex, 5}, {kFormIndirect, 0}};
  const std::vector<uint32_t> refs = {kFormRef1, kFormRef2,     kFormRef4,
                                      kFormRef8, kFormRefUdata, kFormRefAddr};
  for (const Layout& layout : every_layout()) {
    for (const auto& [form, version] : names) {
      for (uint32_t ref_form : refs) {
        if (layout.version < static_cast<int>(version)) continue;
        Attr n = {kAtName, form, text("v")};
        if (form == kFormIndirect) n = {kAtName, kFormIndirect, text("v"), kFormStrp};
        // Reference forms other than kFormRefAddr count from the start of the unit, and kFormRef1
        // has a single byte for that. The entries for short and s must therefore begin within the
        // unit's first 256 bytes, which limits what can be added before them.
        const auto entries = with_bases(
            {structure(
                 "s", "s", 4,
                 {die(kTagMember, {{kAtName, form == kFormIndirect ? kFormStrp : form, text("a")},
                                   {kAtType, ref_form, ref("short")},
                                   offset(0)}),
                  die(kTagMember, {name("b"), {kAtType, ref_form, ref("short")}, offset(2)})}),
             die(kTagVariable, {n, {kAtType, ref_form, ref("s")}, location(0x100)})});
        const Outcome got =
            run(one_unit(layout, entries, {},
                         {{kAtStrOffsetsBase, kFormSecOffset, {Val::kStrBase, 0, ""}}}),
                {{0x100, 4, "v"}});
        EXPECT_EQ("v.a 100 2\nv.b 102 2\n", got.text)
            << describe(layout) << ", name form " << form << ", reference form " << ref_form;
      }
    }
  }
}

// DW_OP_addrx and DW_OP_GNU_addr_index through .debug_addr, as Clang
// writes them, and strings through .debug_str_offsets.
TEST(DwarfReaderTest, AddressIndices) {
  for (const Layout& layout : every_layout()) {
    if (layout.version < 4) continue;
    const uint32_t base_attr = layout.version == 5 ? kAtAddrBase : kAtGnuAddrBase;
    const uint32_t index = layout.version == 5 ? kFormStrx1 : kFormGnuStrIndex;
    // Each location is an operation and a LEB128 index into options.addresses: 0 gives 0x100 for
    // first, 2 gives 0x200 for second. The third writes index 1 in two bytes, 81 00, where one
    // would do, and must still reach 0x999. Literals with a zero byte go through bytes, since a
    // std::string made from a char pointer ends at the first zero.
    const auto entries = with_bases(
        {structure("s", "s", 4, {member("a", "short", 0), member("b", "short", 2)}),
         die(kTagVariable, {{kAtName, index, text("first")},
                            type("s"),
                            {kAtLocation, kFormExprloc, block(bytes("\xa1\x00"))}}),
         die(kTagVariable, {{kAtName, index, text("second")},
                            type("s"),
                            {kAtLocation, kFormExprloc, block("\xfb\x02")}}),
         die(kTagVariable, {{kAtName, index, text("third")},
                            type("s"),
                            {kAtLocation, kFormExprloc, block(bytes("\xa1\x81\x00"))}})});
    UnitOptions options;
    options.addresses = {0x100, 0x999, 0x200};
    const auto sections = one_unit(layout, entries, options,
                                   {{kAtStrOffsetsBase, kFormSecOffset, {Val::kStrBase, 0, ""}},
                                    {base_attr, kFormSecOffset, {Val::kAddrBase, 0, ""}}});
    const char* expected =
        "first.a 100 2\nfirst.b 102 2\nsecond.a 200 2\nsecond.b 202 2\nthird.a 999 2\n"
        "third.b 99b 2\n";
    const std::vector<Candidate> candidates = {
        {0x100, 4, "first"}, {0x200, 4, "second"}, {0x999, 4, "third"}};
    EXPECT_EQ(expected, run(sections, candidates).text) << describe(layout);
    if (layout.version == 4) {
      // Without bases, the indices count from the start of .debug_addr and
      // .debug_str_offsets, which have no header before DWARF 5.
      EXPECT_EQ(expected, run(one_unit(layout, entries, options), candidates).text)
          << describe(layout) << ", no base";
    }
  }
}

// Several units: references between them, type units stepped over, a
// table that units share, 8-byte addresses, units of another vendor.
TEST(DwarfReaderTest, SeveralUnits) {
  for (const Layout& layout : every_layout()) {
    // All units of a round go into this one writer, so later units can refer by label to types of
    // earlier ones. Units to be ignored stand between them and must be passed by their exact
    // length, or the ones behind are not found.
    DwarfWriter w(layout.big_endian);
    w.unit(layout, {compile_unit(with_bases({structure(
                       "s", "s", 4, {member("a", "short", 0), member("b", "short", 2)})}))});
    if (layout.version == 5) {
      // A type unit with a variable of its own at a candidate's address.
      UnitOptions type_unit;
      // This unit's shared has the name and address of a candidate but is a plain 4-byte number.
      // If it were taken for the variable, the lines for a and b would be missing.
      type_unit.unit_type = 2;
      w.unit(layout,
             {die(0x41, {}, {base("tu_int", "int", 4), variable("shared", "tu_int", 0x100)})},
             type_unit);
      for (int unit_type : {3, 4, 5}) {  // partial, skeleton and split units hold variables
        UnitOptions split;
        // In DWARF 5, skeleton and split units have an extra 8-byte identifier in their header and
        // partial units do not, so where the first entry starts depends on this value.
        split.unit_type = unit_type;
        Node unit = compile_unit(with_bases(
            {structure("pair", "pair", 2, {member("x", "char", 0), member("y", "char", 1)}),
             variable("split" + std::to_string(unit_type), "pair", 0x400 + unit_type)}));
        // Overwrites the third attribute made by compile_unit, so it relies on that helper giving
        // at least three.
        unit.attrs[2] = name("split.c");  // entries that a header of another size would cut
        w.unit(layout, {unit}, split);
      }
      UnitOptions vendor;
      vendor.unit_type = 0x80;
      vendor.trailer = "\xff\xff\xff";
      Layout unknown = layout;
      unknown.address_size = 0;  // nothing of it is read
      w.unit(unknown, {}, vendor);
    }
    w.unit(
        layout,
        {compile_unit({die(
            kTagVariable, {name("shared"), {kAtType, kFormRefAddr, ref("s")}, location(0x100)})})});
    UnitOptions same_table;
    same_table.table = 0;
    // The label s2 differs from the name s, so that wide below refers to this copy of the
    // structure and not to the one in the first unit.
    w.unit(layout,
           {compile_unit(with_bases(
               {structure("s2", "s", 4, {member("a", "short", 0), member("b", "short", 2)})}))},
           same_table);
    // The address size belongs to each unit, so it may change within one section. In version 2 a
    // kFormRefAddr value is as wide as an address, so there the reference to s2 takes 8 bytes.
    Layout wide = layout;
    wide.address_size = 8;
    w.unit(
        wide,
        {compile_unit({die(kTagVariable,
                           {name("wide"), {kAtType, kFormRefAddr, ref("s2")}, location(0x300)})})});
    // The split units are written for version 5 alone; otherwise their candidates match no
    // variable and stay whole. The pairs overlap: 0x404 is both split3.y and split4.x, and each
    // candidate still gets its own two lines.
    const char* split =
        layout.version == 5
            ? "split3.x 403 1\nsplit3.y 404 1\nsplit4.x 404 1\nsplit4.y 405 1\nsplit5.x 405 1\n"
              "split5.y 406 1\n"
            : "split3 whole\nsplit4 whole\nsplit5 whole\n";
    EXPECT_EQ(std::string("shared.a 100 2\nshared.b 102 2\nwide.a 300 2\nwide.b 302 2\n") + split,
              run(w.finish(), {{0x100, 4, "shared"},
                               {0x300, 4, "wide"},
                               {0x403, 2, "split3"},
                               {0x404, 2, "split4"},
                               {0x405, 2, "split5"}})
                  .text)
        << describe(layout);
  }
}

// Abbreviation codes far from 1, and tables with gaps between codes.
TEST(DwarfReaderTest, AbbreviationCodes) {
  // A table indexed directly by code would need at least 2^40 slots for the last two values.
  // UINT64_MAX - 100 leaves 100 codes above the first before counting would wrap to 0, the code of
  // a null entry.
  for (uint64_t first : {uint64_t{2}, uint64_t{100}, uint64_t{1} << 40, UINT64_MAX - 100}) {
    UnitOptions options;
    options.first_code = first;
    const Outcome got = run(
        one_unit(
            Layout{},
            with_bases({structure("s", "s", 4, {member("a", "short", 0), member("b", "short", 2)}),
                        variable("v", "s", 0x100)}),
            options),
        {{0x100, 4, "v"}});
    EXPECT_EQ("v.a 100 2\nv.b 102 2\n", got.text) << "codes from " << first;
  }
}

// A definition whose declaration, in another unit, refers to its type
// within that unit, and names it through that unit's string offsets.
TEST(DwarfReaderTest, DeclarationInAnotherUnit) {
  for (const Layout& layout : every_layout()) {
    DwarfWriter w(layout.big_endian);
    const uint32_t name_form = layout.version == 5 ? kFormStrx1 : kFormStrp;
    w.unit(
        layout,
        {compile_unit(
            with_bases({structure("s", "s", 4, {member("a", "short", 0), member("b", "short", 2)}),
                        die(kTagVariable,
                            {{kAtName, name_form, text("v")}, type("s"), flag(kAtDeclaration)}, {},
                            "decl")}),
            {{kAtStrOffsetsBase, kFormSecOffset, {Val::kStrBase, 0, ""}}})});
    // The unrelated name gives this unit string offsets of its own, so in version 5 the index of
    // v, followed through this unit's base, could yield another string. The definition itself adds
    // only the address.
    w.unit(layout, {compile_unit({die(kTagVariable, {{kAtName, kFormStrx1, text("unrelated")}}),
                                  die(kTagVariable, {{kAtSpecification, kFormRefAddr, ref("decl")},
                                                     location(0x100)})},
                                 {{kAtStrOffsetsBase, kFormSecOffset, {Val::kStrBase, 0, ""}}})});
    EXPECT_EQ("v.a 100 2\nv.b 102 2\n", run(w.finish(), {{0x100, 4, "v"}}).text)
        << describe(layout);
  }
}

// A type without a size, beyond its structure's end, takes the address
// size of its own unit.
TEST(DwarfReaderTest, AddressSizeOfTheTypesUnit) {
  for (const Layout& layout : every_layout()) {
    if (layout.version == 2) continue;  // section references of the address size
    Layout narrow = layout;
    narrow.address_size = 2;
    DwarfWriter w(layout.big_endian);
    w.unit(narrow, {compile_unit({die(kTagPointer, {}, {}, "sizeless")})});
    // Member p starts at 6 in a structure of 4 bytes, so neither a next member nor the end of s
    // bounds it. Its 2 bytes come from the narrow unit that holds the pointer type, not from this
    // unit, which refers to it.
    w.unit(layout,
           {compile_unit(with_bases(
               {structure("s", "s", 4,
                          {member("a", "short", 0),
                           die(kTagMember,
                               {name("p"), {kAtType, kFormRefAddr, ref("sizeless")}, offset(6)})}),
                variable("v", "s", 0x100)}))});
    EXPECT_EQ("v.a 100 2\nv.p 106 2\n", run(w.finish(), {{0x100, 4, "v"}}).text)
        << describe(layout);
  }
}

// No debug information at all, and no candidates.
TEST(DwarfReaderTest, EmptySectionsAndNoCandidates) {
  // Without sections nothing is known about a candidate, so each one is reported whole.
  Sections none;
  EXPECT_EQ("a whole\nb whole\n", run(none, {{0x100, 4, "a"}, {0x104, 4, "b"}}).text);
  const auto sections = one_unit(Layout{}, with_bases({variable("a", "int", 0x100)}));
  EXPECT_TRUE(run(sections, {}).ok);
  // A unit without entries, and one whose entries are only null padding.
  for (const Layout& layout : every_layout()) {
    DwarfWriter w(layout.big_endian);
    w.unit(layout, {});
    UnitOptions padded;
    padded.trailer = std::string(3, '\0');
    w.unit(layout, {}, padded);
    const Outcome got = run(w.finish(), {{0x100, 4, "a"}});
    EXPECT_TRUE(got.ok) << describe(layout);
    EXPECT_EQ("a whole\n", got.text) << describe(layout);
  }
}

// Removes the last |n| bytes of the one unit in |s|, its length with them.
TEST(DwarfReaderTest, EntriesEndingWithTheirUnit) {
  for (const Layout& layout : every_layout()) {
    // The variable is last and has no children, so the unit ends with the two bytes of its
    // kFormData2 value and one null entry closing the unit's children. Cutting 1 byte removes just
    // that null, which the reader can do without; cutting 2 takes half of the value.
    auto entries =
        with_bases({structure("s", "s", 4, {member("a", "short", 0), member("b", "short", 2)}),
                    die(kTagVariable,
                        {name("v"), location(0x100), type("s"), {kAtUser, kFormData2, num(7)}})});
    const Sections whole = one_unit(layout, entries);
    const Outcome got = run(cut_end(whole, layout, 1), {{0x100, 4, "v"}});
    EXPECT_TRUE(got.ok) << describe(layout);
    EXPECT_EQ("v.a 100 2\nv.b 102 2\n", got.text) << describe(layout);
    // One byte more, and the last value is cut.
    EXPECT_FALSE(run(cut_end(whole, layout, 2), {{0x100, 4, "v"}}).ok) << describe(layout);
    // The same for an entry that is only stepped over.
    auto stepped = entries;
    stepped.push_back(die(kTagBase, {name("x"), {kAtUser, kFormData2, num(7)}}));
    const Sections other = one_unit(layout, stepped);
    EXPECT_EQ("v.a 100 2\nv.b 102 2\n", run(cut_end(other, layout, 1), {{0x100, 4, "v"}}).text)
        << describe(layout);
    // Nothing uses x, yet a cut in its value must fail the run: stepping over a value is held to
    // the unit's end just as reading one is.
    EXPECT_FALSE(run(cut_end(other, layout, 2), {{0x100, 4, "v"}}).ok) << describe(layout);
    // A kept number of one byte, a typedef's type and an empty block where
    // the unit ends; each cut by a byte more.
    const auto pair = [] {
      // The one-byte form is a plain number in every version, unlike data4 and data8, so b keeps
      // its offset in all layouts.
      return structure(
          "s", "s", 4,
          {member("a", "short", 0),
           die(kTagMember,
               {name("b"), type("short"), {kAtDataMemberLocation, kFormData1, num(2)}})});
    };
    // Each row puts the value under test last in the unit. A member's offset is followed by two
    // nulls, one closing s and one closing the unit; the other rows end in a childless entry and
    // have one. Cutting that many bytes changes nothing, while one more takes the value's last
    // byte, which for the empty block is its length of 0.
    const struct {
      const char* what;
      std::vector<Node> entries;
      size_t closing;  // the null entries after the last value
    } ends[] = {
        {"a member's offset", with_bases({variable("v", "s", 0x100), pair()}), 2},
        {"a typedef's type",
         with_bases({pair(), variable("v", "t", 0x100),
                     die(kTagTypedef, {{kAtName, kFormStrp, text("t")}, type("s")}, {}, "t")}),
         1},
        {"an empty block",
         with_bases({pair(), variable("v", "s", 0x100),
                     die(kTagBase, {name("x"), {kAtUser, kFormBlock1, block("")}})}),
         1},
    };
    for (const auto& row : ends) {
      const Sections sections = one_unit(layout, row.entries);
      EXPECT_EQ("v.a 100 2\nv.b 102 2\n",
                run(cut_end(sections, layout, row.closing), {{0x100, 4, "v"}}).text)
          << row.what << ", " << describe(layout);
      EXPECT_FALSE(run(cut_end(sections, layout, row.closing + 1), {{0x100, 4, "v"}}).ok)
          << row.what << ", " << describe(layout);
    }
    // The type itself cut: a value read into a slot.
    entries.back().attrs.pop_back();
    // With the kFormData2 attribute dropped, the type reference is the variable's last value, and
    // the cut takes the closing null and the end of that reference. The attribute is dropped last
    // because the checks above need it.
    EXPECT_FALSE(run(cut_end(one_unit(layout, entries), layout, 3), {{0x100, 4, "v"}}).ok)
        << describe(layout);
  }
}

// Addresses of 1, 2, 4 and 8 bytes; the address size is also the size of a
// line that nothing else gives one.
TEST(DwarfReaderTest, AddressSizes) {
  for (uint8_t address_size = 1; address_size <= 8; ++address_size) {
    for (bool big : {false, true}) {
      Layout layout;
      layout.big_endian = big;
      // For size 2 the mask keeps 0xD3C4, for size 3 0xE2D3C4. From size 4 on the full constant is
      // used, since shifting a 32-bit value by 32 or more is undefined; sizes 5 to 8 thus have
      // zeros in their upper bytes.
      layout.address_size = address_size;
      // An address with every byte that its size has set.
      const uint32_t address =
          address_size >= 4 ? 0xF1E2D3C4u : 0xF1E2D3C4u & ((1u << 8 * address_size) - 1);
      // Neither p nor untyped has a size of its own. In each round p gets 3 bytes, the gap from 6
      // to the next member at 9, whatever the address size; untyped has nothing behind it and
      // takes the address size.
      const auto entries =
          with_bases({die(kTagPointer, {type("char")}, {}, "sizeless"),
                      structure("s", "s", 4,
                                {member("a", "short", 0), member("p", "sizeless", 6),
                                 die(kTagMember, {name("untyped"), offset(9)})}),
                      variable("v", "s", address)});
      char expected[128];
      std::snprintf(expected, sizeof(expected), "v.a %x 2\nv.p %x 3\nv.untyped %x %d\n", address,
                    address + 6, address + 9, address_size);
      EXPECT_EQ(expected, run(one_unit(layout, entries), {{address, 4, "v"}}).text)
          << int{address_size} << " bytes, big endian " << big;
    }
  }
}

// Line counts far beyond any limit stay beyond it: they stop growing
// instead of wrapping round.
TEST(DwarfReaderTest, HugeCountsStayHuge) {
  auto entries = with_bases({array("a0", "int", {65535})});
  std::string last = "a0";
  // Each pass puts the previous array in a structure and makes an array of 65535 of those. The
  // line count grows from 65535 to 65535^5, close to 2^80 and more than 64 bits hold.
  for (int level = 1; level <= 4; ++level) {
    const std::string s = "s" + std::to_string(level);
    const std::string a = "a" + std::to_string(level);
    entries.push_back(structure(s, s, 4, {member("m", last, 0)}));
    entries.push_back(array(a, s, {65535}));
    last = a;
  }
  // The small array fills the structure, 8 + 5 * 4 = 28, and adds 5 lines to two huge counts. If
  // those stopped at the largest unsigned value but their sum still wrapped, the total would be 3,
  // far below 65535, and v would be listed.
  entries.push_back(array("five", "int", {5}));
  entries.push_back(structure(
      "top", "top", 28, {member("x", last, 0), member("y", last, 4), member("z", "five", 8)}));
  entries.push_back(variable("v", "top", 0x100));
  const Outcome got = run(one_unit(Layout{}, entries), {{0x100, 28, "v"}}, 65535);
  EXPECT_TRUE(got.ok);
  // Compared inside EXPECT_TRUE and cut to 200 characters, because EXPECT_EQ would print the whole
  // text on failure, which could be very long.
  EXPECT_TRUE(got.text == "v whole\n") << got.text.substr(0, 200);
}

// A type reached along many paths is read once: 2^40 paths here.
TEST(DwarfReaderTest, SharedTypesAreReadOnce) {
  auto entries =
      with_bases({structure("s0", "s0", 8, {member("a", "int", 0), member("b", "int", 4)})});
  // Both members have the type one level below, so every level adds one type but doubles the
  // paths.
  for (int i = 1; i <= 40; ++i) {
    const std::string s = "s" + std::to_string(i);
    const std::string below = "s" + std::to_string(i - 1);
    entries.push_back(structure(s, s, 8, {member("a", below, 0), member("b", below, 0)}));
  }
  entries.push_back(variable("v", "s40", 0x100));
  entries.push_back(variable("w", "s3", 0x200));
  const Outcome got = run(one_unit(Layout{}, entries), {{0x100, 8, "v"}, {0x200, 8, "w"}});
  EXPECT_TRUE(got.ok);
  // The four steps of w.a.a.a.a go through s3, s2, s1 and s0 down to an int, while v has too many
  // lines to list. Comparing find with 0 checks only that the text begins this way; the other
  // lines of w are left open.
  EXPECT_EQ(0u, got.text.find("v whole\nw.a.a.a.a 200 4\n")) << got.text.substr(0, 100);
}

}  // namespace
}  // namespace varloom
