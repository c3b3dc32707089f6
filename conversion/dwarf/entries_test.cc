#include "conversion/dwarf/entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "conversion/dwarf/codes.h"
#include "conversion/dwarf/test_entries.h"
#include "conversion/dwarf/test_writer.h"

namespace varloom {
namespace {

using namespace test;  // NOLINT(google-build-using-namespace): the writer's vocabulary

// A value of |form| that holds |n|.
Value value(uint64_t n, uint32_t form) { return {n, nullptr, 0, static_cast<uint16_t>(form)}; }

// One unit of |entries| under a compile unit, in |layout|, with its string
// offsets base.
Sections one(const Layout& layout, std::vector<Node> entries, const UnitOptions& options = {}) {
  DwarfWriter w(layout.big_endian);
  w.unit(layout,
         {compile_unit(std::move(entries),
                       {{kAtStrOffsetsBase, kFormSecOffset, {Val::kStrBase, 0, ""}}})},
         options);
  return w.finish();
}

// Unit types: 0 and 7 to 0x7F are refused, the vendors' 0x80 to 0xFF
// stepped over, the others read.
TEST(EntriesTest, UnitTypes) {
  for (const Layout& layout : every_layout()) {
    if (layout.version != 5) continue;
    for (int unit_type : {0, 1, 2, 3, 4, 5, 6, 7, 0x40, 0x7f, 0x80, 0xc0, 0xff}) {
      DwarfWriter w(layout.big_endian);
      UnitOptions options;
      options.unit_type = unit_type;
      w.unit(layout, {compile_unit({base("int", "int", 4)})}, options);
      const Sections s = w.finish();
      Entries entries(s.view(), false);
      const bool refused = unit_type == 0 || (unit_type > 6 && unit_type < 0x80);
      EXPECT_EQ(!refused, entries.read_units()) << unit_type << ", " << describe(layout);
      if (refused) continue;
      ASSERT_EQ(1u, entries.units().size());
      const Unit& unit = entries.units()[0];
      EXPECT_EQ(unit_type == 1 || (unit_type >= 3 && unit_type <= 5), unit.describes) << unit_type;
      EXPECT_EQ(unit_type >= 0x80 ? unit.end : unit.dies, unit.dies) << unit_type;
    }
  }
}

// The languages whose arrays count from 1, and of them those laid out
// column by column, by DW_AT_language.
TEST(EntriesTest, LanguagesOfArrays) {
  const std::vector<uint64_t> from_one = {0x03, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a,
                                          0x0d, 0x0e, 0x0f, 0x17, 0x1f, 0x22, 0x23};
  const std::vector<uint64_t> column_major = {0x07, 0x08, 0x0e, 0x22, 0x23};
  const auto in = [](const std::vector<uint64_t>& set, uint64_t language) {
    return std::find(set.begin(), set.end(), language) != set.end();
  };
  for (uint64_t language = 0; language < 0x50; ++language) {
    for (uint64_t value : {language, language + 64, language | uint64_t{1} << 40}) {
      DwarfWriter w(false);
      w.unit(Layout{}, {die(kTagCompileUnit, {{kAtLanguage, kFormUdata, num(value)}},
                            {base("int", "int", 4)})});
      const Sections s = w.finish();
      Entries entries(s.view(), false);
      ASSERT_TRUE(entries.read_units() && entries.open(0));
      const bool known = value == language;
      EXPECT_EQ(known && in(from_one, language), entries.units()[0].counts_from_one) << value;
      EXPECT_EQ(known && in(column_major, language), entries.units()[0].column_major) << value;
    }
  }
}

// Every value, read at places and plainly, is the same.
TEST(EntriesTest, ValuesCompiledAndPlain) {
  const std::vector<Attr> attrs = {
      {kAtName, kFormStrx1, text("first")},
      {kAtUser, kFormBlock2, block("ab")},
      {kAtByteSize, kFormData2, num(0x1234)},
      {kAtLinkageName, kFormString, text("inline")},
      {kAtCount, kFormSdata, num(uint64_t(-300))},
      {kAtUser, kFormData16, num(16)},
      {kAtLowerBound, kFormImplicitConst, num(uint64_t(-5))},
      {kAtLocation, kFormExprloc, op_addr(0x1000)},
      {kAtUpperBound, kFormUdata, num(uint64_t{1} << 40)},
      {kAtDeclaration, kFormFlagPresent, num(1)},
      {kAtType, kFormRefUdata, ref("v")},
      {kAtBitSize, kFormIndirect, num(3), kFormData1},
      {kAtByteStride, kFormData8, num(0x1122334455667788)},
  };
  for (const Layout& layout : every_layout()) {
    const Sections s = one(layout, {die(kTagVariable, attrs, {}, "v")});
    Entry got[2];
    for (bool plain : {false, true}) {
      Entries entries(s.view(), plain);
      ASSERT_TRUE(entries.read_units());
      ASSERT_TRUE(entries.open(0));
      // The variable follows the unit's entry: its code, then its values.
      SectionReader r = entries.reader(0, entries.units()[0].dies);
      const Abbreviation* a = entries.find(0, r.uleb());
      ASSERT_TRUE(a && entries.skip_values(0, *a, &r));
      const uint32_t at = static_cast<uint32_t>(r.offset());
      ASSERT_TRUE(entries.read(0, at, &got[plain])) << describe(layout);
    }
    EXPECT_EQ(got[0].present, got[1].present) << describe(layout);
    EXPECT_EQ(got[0].end, got[1].end) << describe(layout);
    for (unsigned slot = 0; slot < kSlotCount; ++slot) {
      if (!got[0].has(static_cast<Slot>(slot))) continue;
      const Value& a = got[0].values[slot];
      const Value& b = got[1].values[slot];
      EXPECT_EQ(a.form, b.form) << slot << ", " << describe(layout);
      uint64_t x = 0;
      uint64_t y = 0;
      EXPECT_EQ(got[0].number(static_cast<Slot>(slot), &x),
                got[1].number(static_cast<Slot>(slot), &y));
      EXPECT_EQ(x, y) << slot << ", " << describe(layout);
      if (a.form == kFormString || a.form == kFormExprloc || a.form == kFormData16) {
        EXPECT_EQ(std::string(a.data, a.size), std::string(b.data, b.size)) << slot;
      }
    }
    uint64_t n = 0;
    EXPECT_TRUE(got[0].number(kByteStride, &n));
    EXPECT_EQ(0x1122334455667788u, n);
    EXPECT_TRUE(got[0].number(kLowerBound, &n));
    EXPECT_EQ(uint64_t(-5), n) << "a negative implicit constant";
    EXPECT_FALSE(got[0].number(kLocation, &n)) << "a block holds no number";
  }
}

// Names through every way, at the ends of their sections.
TEST(EntriesTest, NamesAtTheirSectionsEnds) {
  Layout layout;
  layout.version = 5;
  const Sections s = one(layout, {die(kTagVariable, {{kAtName, kFormStrx1, text("a")},
                                                     {kAtLinkageName, kFormStrx1, text("b")}}),
                                  die(kTagVariable, {{kAtName, kFormLineStrp, text("line")}})});
  Entries entries(s.view(), false);
  ASSERT_TRUE(entries.read_units());
  ASSERT_TRUE(entries.open(0));
  const Unit& unit = entries.units()[0];
  // The unit's base: the entries after the header, of 4 bytes each here;
  // "a" and "b" are its last two.
  const uint64_t count = (s.str_offsets.size() - unit.str_offsets_base) / 4;
  const char* text = nullptr;
  EXPECT_TRUE(entries.name(value(count - 1, kFormStrx), unit, &text));
  EXPECT_STREQ("b", text);
  // One index past: even where the bytes after the section would give a
  // string.
  std::string padded = s.str_offsets + std::string(4, '\0');
  DebugSections shorter = s.view();
  shorter.str_offsets = std::string_view(padded.data(), s.str_offsets.size());
  Entries past(shorter, false);
  ASSERT_TRUE(past.read_units() && past.open(0));
  EXPECT_FALSE(past.name(value(count, kFormStrx), past.units()[0], &text)) << "one index past";
  EXPECT_FALSE(entries.name(value(s.str.size(), kFormStrp), unit, &text));
  EXPECT_TRUE(entries.name(value(s.str.size() - 2, kFormStrp), unit, &text));
  EXPECT_STREQ("b", text);
  // .debug_line_str without its last NUL, while .debug_str has its: the
  // last string there is no string.
  Sections cut = s;
  cut.line_str.pop_back();
  ASSERT_EQ('\0', cut.str.back());
  Entries cut_entries(cut.view(), false);
  ASSERT_TRUE(cut_entries.read_units());
  ASSERT_TRUE(cut_entries.open(0));
  EXPECT_FALSE(cut_entries.name(value(0, kFormLineStrp), cut_entries.units()[0], &text));
  EXPECT_TRUE(entries.name(value(0, kFormLineStrp), unit, &text));
  EXPECT_STREQ("line", text);
}

// References in every form, to the unit's last byte and its end.
TEST(EntriesTest, ReferencesAtTheUnitsEnd) {
  for (const Layout& layout : every_layout()) {
    DwarfWriter w(layout.big_endian);
    w.unit(layout, {compile_unit({base("int", "int", 4)})});
    w.unit(layout, {compile_unit({base("long", "long", 4)})});
    const Sections s = w.finish();
    Entries entries(s.view(), false);
    ASSERT_TRUE(entries.read_units());
    const Unit& unit = entries.units()[0];
    const uint64_t length = unit.end - unit.start;
    for (uint16_t form : {kFormRef1, kFormRef2, kFormRef4, kFormRef8, kFormRefUdata}) {
      Ref ref;
      EXPECT_TRUE(entries.reference(value(length - 1, form), 0, &ref)) << form;
      EXPECT_EQ(unit.end - 1, ref.offset) << form;
      EXPECT_FALSE(entries.reference(value(length, form), 0, &ref))
          << form << ", " << describe(layout);
      EXPECT_FALSE(entries.reference(value(unit.dies - unit.start - 1u, form), 0, &ref))
          << "the header's last byte, " << form;
    }
    Ref ref;
    EXPECT_FALSE(entries.reference(value(unit.end, kFormRefAddr), 0, &ref))
        << "the next unit's header is no entry";
    EXPECT_FALSE(entries.reference(value(unit.end + 1, kFormRefAddr), 0, &ref));
    EXPECT_TRUE(entries.reference(value(entries.units()[1].dies, kFormRefAddr), 0, &ref));
    EXPECT_EQ(1u, ref.unit);
    EXPECT_FALSE(entries.reference(value(s.info.size(), kFormRefAddr), 0, &ref));
    EXPECT_FALSE(entries.reference(value(0, kFormData4), 0, &ref)) << "no reference";
  }
}

// A block, an entry's values and an abbreviation offset against their
// ends.
TEST(EntriesTest, ValuesAgainstTheUnitsEnd) {
  for (const Layout& layout : every_layout()) {
    for (uint32_t form : {kFormBlock1, kFormBlock2, kFormBlock4, kFormBlock, kFormExprloc}) {
      for (int past : {0, 1}) {
        // A block that ends where its unit does, or one byte past it.
        UnitOptions options;
        options.length_shift = -past;
        DwarfWriter w(layout.big_endian);
        w.unit(layout, {die(kTagBase, {{kAtUser, form, block("abc")}})}, options);
        Sections s = w.finish();
        s.info.resize(s.info.size() - static_cast<size_t>(past));
        for (bool plain : {false, true}) {
          Entries entries(s.view(), plain);
          ASSERT_TRUE(entries.read_units());
          Entry entry;
          EXPECT_EQ(past == 0, entries.read(0, entries.units()[0].dies, &entry))
              << form << (past ? " one byte past" : " to the end") << ", " << describe(layout);
          SectionReader r = entries.reader(0, entries.units()[0].dies);
          const Abbreviation* a = entries.open(0) ? entries.find(0, r.uleb()) : nullptr;
          ASSERT_NE(nullptr, a);
          EXPECT_EQ(past == 0, entries.skip_values(0, *a, &r)) << form << ", skipped";
        }
      }
    }
    // An abbreviation offset at .debug_abbrev's end: a unit without
    // entries reads, one with entries has none of their codes.
    for (bool with_entries : {false, true}) {
      DwarfWriter w(layout.big_endian);
      w.unit(layout, {compile_unit({base("int", "int", 4)})});
      UnitOptions options;
      options.table = 0;
      w.unit(layout, with_entries ? std::vector<Node>{base("b", "b", 1)} : std::vector<Node>{},
             options);
      Sections s = w.finish();
      // The second unit's abbreviation offset is 0: point it at the end.
      Out offset(layout.big_endian);
      offset.uint(s.abbrev.size(), layout.dwarf64 ? 8 : 4);
      Entries probe(s.view(), false);
      ASSERT_TRUE(probe.read_units());
      const Unit& second = probe.units()[1];
      const size_t field =
          second.start + (layout.dwarf64 ? 12 : 4) + 2 + (layout.version >= 5 ? 2 : 0);
      s.info.replace(field, offset.s.size(), offset.s);
      Entries entries(s.view(), false);
      ASSERT_TRUE(entries.read_units());
      // A unit whose entries have no abbreviations there cannot be opened.
      EXPECT_EQ(!with_entries, entries.open(1)) << describe(layout);
      s.info.replace(field, offset.s.size(), [&] {
        Out past(layout.big_endian);
        past.uint(s.abbrev.size() + 1, layout.dwarf64 ? 8 : 4);
        return past.s;
      }());
      Entries beyond(s.view(), false);
      EXPECT_FALSE(beyond.read_units()) << "one past the section, " << describe(layout);
    }
  }
}

}  // namespace
}  // namespace varloom
