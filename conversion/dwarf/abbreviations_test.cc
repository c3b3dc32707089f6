#include "conversion/dwarf/abbreviations.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "conversion/dwarf/codes.h"
#include "conversion/dwarf/test_entries.h"
#include "conversion/dwarf/test_writer.h"

namespace varloom {
namespace {

using test::Out;

// The bytes of an abbreviation: |code|, |tag|, |children|, then each
// (attribute, form) pair, an implicit constant |implicit| after each
// DW_FORM_implicit_const, and 0 0.
std::string abbreviation(uint64_t code, uint32_t tag, bool children,
                         const std::vector<std::pair<uint32_t, uint32_t>>& attrs,
                         int64_t implicit = 7) {
  Out out(false);
  out.uleb(code);
  out.uleb(tag);
  out.u8(children ? 1 : 0);
  for (const auto& [attribute, form] : attrs) {
    out.uleb(attribute);
    out.uleb(form);
    if (form == kFormImplicitConst) out.sleb(implicit);
  }
  out.u8(0);
  out.u8(0);
  return out.s;
}

constexpr uint32_t kAtUser = 0x2345;

const Format kFour{4, 4, 4};

TEST(AbbreviationsTest, CodesDenseAndSparseTheFirstOfEqualOnesCounting) {
  const std::string table = abbreviation(1, kTagBase, false, {{kAtName, kFormString}}) +
                            abbreviation(3, kTagVariable, true, {{kAtName, kFormStrp}}) +
                            abbreviation(1, kTagMember, false, {}) + std::string(1, '\0');
  const std::string sparse = abbreviation(uint64_t{1} << 40, kTagBase, false, {}) +
                             abbreviation(5, kTagArray, false, {}) +
                             abbreviation(uint64_t{1} << 40, kTagMember, false, {});
  const std::string in_order = abbreviation(1, kTagBase, false, {}) +
                               abbreviation(2, kTagArray, false, {}) + std::string(1, '\0');
  const std::string section = table + in_order + sparse;
  AbbreviationTables tables(section, false);
  AbbreviationTable dense_table;
  AbbreviationTable sparse_table;
  AbbreviationTable ordered_table;
  ASSERT_TRUE(tables.open(0, kFour, &dense_table));
  ASSERT_TRUE(tables.open(table.size(), kFour, &ordered_table));
  ASSERT_TRUE(tables.open(table.size() + in_order.size(), kFour, &sparse_table));
  const struct {
    AbbreviationTable table;
    uint64_t code;
    uint64_t tag;  // 0: none
  } rows[] = {
      {dense_table, 1, kTagBase},
      {dense_table, 2, 0},
      {dense_table, 3, kTagVariable},
      {dense_table, 0, 0},
      {dense_table, 4, 0},
      {sparse_table, 5, kTagArray},
      {sparse_table, uint64_t{1} << 40, kTagBase},
      {sparse_table, 6, 0},
      {ordered_table, 1, kTagBase},
      {ordered_table, 2, kTagArray},
      {ordered_table, 3, 0},
      {ordered_table, 0, 0},
  };
  for (const auto& row : rows) {
    const Abbreviation* a = tables.find(row.table, row.code);
    EXPECT_EQ(row.tag, a ? a->tag : 0) << "code " << row.code;
  }
  EXPECT_TRUE(tables.find(dense_table, 3)->children);
}

// Values of fixed sizes that no slot keeps are passed over, values of no
// bytes that no slot keeps left out; a slot filled twice keeps the later
// value; the sizes follow the unit's format.
TEST(AbbreviationsTest, AttributesKept) {
  const std::string section = abbreviation(1, kTagMember, false,
                                           {{kAtUser, kFormData1},
                                            {kAtUser, kFormData4},
                                            {kAtName, kFormString},
                                            {kAtUser, kFormAddr},
                                            {kAtUser, kFormRefAddr},
                                            {kAtUser, kFormFlagPresent},
                                            {kAtType, kFormRef4},
                                            {kAtType, kFormRef2},
                                            {kAtByteSize, kFormImplicitConst}}) +
                              std::string(1, '\0');
  const Format formats[] = {{4, 4, 4}, {8, 4, 8}, {4, 8, 8}, {2, 4, 2}};
  for (const Format& format : formats) {
    for (bool plain : {false, true}) {
      AbbreviationTables tables(section, plain);
      AbbreviationTable table;
      ASSERT_TRUE(tables.open(0, format, &table));
      const Abbreviation* a = tables.find(table, 1);
      ASSERT_NE(nullptr, a);
      EXPECT_EQ(uint32_t{1} << kName | uint32_t{1} << kType | uint32_t{1} << kByteSize, a->present);
      EXPECT_EQ(0, a->fixed) << "no value kept before the name";
      EXPECT_EQ(plain ? 0u : 5u, a->fixed_bytes);
      EXPECT_EQ(kNoAfter, a->after_location) << "no location";
      const Attribute* s = tables.attributes(*a);
      const size_t skipped = plain ? 2 : 0;  // the values before the name
      ASSERT_EQ(6 + skipped, a->attributes) << int{format.address_size} << plain;
      EXPECT_EQ(kName, s[skipped].slot);
      EXPECT_EQ(format.address_size, s[skipped + 1].size);
      EXPECT_EQ(format.ref_addr_size, s[skipped + 2].size);
      EXPECT_EQ(kNoSlot, s[skipped + 3].slot) << "the earlier type is only stepped over";
      EXPECT_EQ(4, s[skipped + 3].size);
      EXPECT_EQ(kType, s[skipped + 4].slot);
      EXPECT_EQ(kByteSize, s[skipped + 5].slot);
      EXPECT_EQ(7, s[skipped + 5].implicit);
    }
  }
}

// The kept values of fixed sizes before the first of another size lie at
// places; the bytes after an expression location that follows them, where
// their sizes are fixed and none is kept.
TEST(AbbreviationsTest, ValuesAtPlaces) {
  const std::string section =
      abbreviation(1, kTagVariable, false,
                   {{kAtName, kFormStrp},
                    {kAtUser, kFormData1},
                    {kAtType, kFormRef4},
                    {kAtExternal, kFormFlagPresent},
                    {kAtLocation, kFormExprloc},
                    {kAtUser, kFormData2}}) +
      abbreviation(2, kTagVariable, false,
                   {{kAtName, kFormString}, {kAtType, kFormRef4}, {kAtLocation, kFormExprloc}}) +
      abbreviation(3, kTagVariable, false,
                   {{kAtName, kFormStrp}, {kAtLocation, kFormExprloc}, {kAtType, kFormRef4}}) +
      abbreviation(4, kTagVariable, false,
                   {{kAtName, kFormStrp}, {kAtLocation, kFormBlock1}, {kAtUser, kFormUdata}}) +
      std::string(1, '\0');
  AbbreviationTables tables(section, false);
  AbbreviationTable table;
  ASSERT_TRUE(tables.open(0, kFour, &table));
  const Abbreviation* a = tables.find(table, 1);
  ASSERT_NE(nullptr, a);
  const Attribute* s = tables.attributes(*a);
  ASSERT_EQ(3, a->fixed);
  EXPECT_EQ(9u, a->fixed_bytes);
  EXPECT_EQ(kName, s[0].slot);
  EXPECT_EQ(0u, s[0].at);
  EXPECT_EQ(kType, s[1].slot);
  EXPECT_EQ(5u, s[1].at);
  EXPECT_EQ(kExternal, s[2].slot);
  EXPECT_EQ(kLocation, s[3].slot);
  EXPECT_EQ(2u, a->after_location);
  EXPECT_EQ(0, tables.find(table, 2)->fixed) << "an inline name";
  const Abbreviation* type_after = tables.find(table, 3);
  EXPECT_EQ(1, type_after->fixed);
  EXPECT_EQ(kNoAfter, type_after->after_location) << "the type after the location";
  EXPECT_EQ(kNoAfter, tables.find(table, 4)->after_location)
      << "a block, and a value of its own size after it";
}

// Tables that cannot be read, and tables that share bytes.
TEST(AbbreviationsTest, TablesRefused) {
  const std::string good = abbreviation(1, kTagBase, false, {{kAtName, kFormData1}});
  const struct {
    const char* what;
    std::string section;
    uint64_t offset;
  } rows[] = {
      {"a form that is not defined", abbreviation(1, kTagBase, false, {{kAtName, 0x2d}}), 0},
      {"cut in its pairs", good.substr(0, good.size() - 1), 0},
      {"cut before its children flag", good.substr(0, 2), 0},
      {"an implicit constant cut",
       abbreviation(1, kTagBase, false, {{kAtName, kFormImplicitConst}}).substr(0, 5) + "\x80", 0},
      {"an offset past the section", good, good.size() + 1},
  };
  for (const auto& row : rows) {
    AbbreviationTables tables(row.section, false);
    AbbreviationTable table;
    EXPECT_FALSE(tables.open(row.offset, kFour, &table)) << row.what;
  }
  // At the section's very end: an empty table.
  AbbreviationTables at_end(good, false);
  AbbreviationTable table;
  ASSERT_TRUE(at_end.open(good.size(), kFour, &table));
  EXPECT_EQ(nullptr, at_end.find(table, 1));
  // Two tables, one starting inside the other, or at the 0 that ends it:
  // refused; the same table twice, for two formats, is one.
  const std::string two = good + abbreviation(2, kTagBase, false, {}) + std::string(1, '\0');
  for (size_t inside : {good.size(), two.size() - 1}) {
    AbbreviationTables shared(two, false);
    ASSERT_TRUE(shared.open(0, kFour, &table));
    ASSERT_TRUE(shared.open(0, Format{8, 8, 8}, &table));
    EXPECT_FALSE(shared.open(inside, kFour, &table)) << inside;
  }
  // Across the words that mark bytes read: a long table, then tables that
  // start inside it, and one right after it.
  std::string long_table;
  std::vector<size_t> starts;
  for (uint64_t code = 1; code <= 40; ++code) {
    starts.push_back(long_table.size());
    long_table += abbreviation(code, kTagBase, false, {{kAtName, kFormData1}});
  }
  const std::string section =
      long_table + std::string(1, '\0') + abbreviation(1, kTagBase, false, {});
  for (size_t inside : {starts[13], starts[26], long_table.size()}) {
    AbbreviationTables tables(section, false);
    ASSERT_TRUE(tables.open(0, kFour, &table));
    EXPECT_FALSE(tables.open(inside, kFour, &table)) << inside;
    EXPECT_TRUE(tables.open(long_table.size() + 1, kFour, &table));
  }
  // And the other way round: a table read first, then one that holds it.
  AbbreviationTables later(two, false);
  ASSERT_TRUE(later.open(good.size(), kFour, &table));
  EXPECT_FALSE(later.open(0, kFour, &table));
}

// Units that share a table, as most do, open the one read the first time:
// the same abbreviations, not a copy for each unit.
TEST(AbbreviationsTest, ATableOpenedAgainIsTheSame) {
  const std::string section = abbreviation(1, kTagBase, false, {{kAtName, kFormData1}}) +
                              abbreviation(2, kTagBase, false, {}) + std::string(1, '\0');
  AbbreviationTables tables(section, false);
  AbbreviationTable first;
  ASSERT_TRUE(tables.open(0, kFour, &first));
  for (int unit = 0; unit < 3; ++unit) {
    AbbreviationTable again;
    ASSERT_TRUE(tables.open(0, kFour, &again)) << "unit " << unit;
    EXPECT_EQ(first.first, again.first) << "unit " << unit;
    EXPECT_EQ(first.count, again.count) << "unit " << unit;
    EXPECT_EQ(tables.find(first, 2), tables.find(again, 2)) << "unit " << unit;
  }
}

}  // namespace
}  // namespace varloom
