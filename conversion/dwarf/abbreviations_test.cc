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
  const std::string section = table + sparse;
  AbbreviationTables tables(section);
  uint32_t dense_table;
  uint32_t sparse_table;
  ASSERT_TRUE(tables.open(0, kFour, &dense_table));
  ASSERT_TRUE(tables.open(table.size(), kFour, &sparse_table));
  const struct {
    uint32_t table;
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
  };
  for (const auto& row : rows) {
    const Abbreviation* a = tables.find(row.table, row.code);
    EXPECT_EQ(row.tag, a ? a->tag : 0) << "code " << row.code;
  }
  EXPECT_TRUE(tables.find(dense_table, 3)->children);
  EXPECT_TRUE(tables.apart());
}

// Values of fixed sizes that no slot keeps are one step; a slot filled
// twice keeps the later value; the sizes follow the unit's format.
TEST(AbbreviationsTest, Steps) {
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
  const struct {
    Format format;
    uint32_t skip;  // the bytes of the step after the name
  } formats[] = {{{4, 4, 4}, 8}, {{8, 4, 8}, 16}, {{4, 8, 8}, 12}, {{2, 4, 2}, 4}};
  for (const auto& [format, skip] : formats) {
    AbbreviationTables tables(section);
    uint32_t table;
    ASSERT_TRUE(tables.open(0, format, &table));
    const Abbreviation* a = tables.find(table, 1);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(uint32_t{1} << kName | uint32_t{1} << kType | uint32_t{1} << kByteSize, a->present);
    EXPECT_FALSE(a->all_fixed);
    const Step* steps = tables.steps().data() + a->first_read;
    ASSERT_EQ(5u, a->reads) << int{format.address_size};
    EXPECT_EQ(Step::kSkip, steps[0].kind);
    EXPECT_EQ(5u, steps[0].bytes);
    EXPECT_EQ(Step::kValue, steps[1].kind);
    EXPECT_EQ(kName, steps[1].slot);
    EXPECT_EQ(Step::kSkip, steps[2].kind);
    EXPECT_EQ(skip + 4, steps[2].bytes) << "the earlier type is only stepped over";
    EXPECT_EQ(Step::kNumber2, steps[3].kind);
    EXPECT_EQ(kType, steps[3].slot);
    EXPECT_EQ(Step::kConstant, steps[4].kind);
    EXPECT_EQ(7, tables.specs()[steps[4].bytes].implicit);
    // Stepping over: the fixed values and the string.
    ASSERT_EQ(3u, a->skips);
  }
}

// A variable's location and names at fixed places, or no layout where a
// value before the location has no size of its own.
TEST(AbbreviationsTest, VariableLayouts) {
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
  AbbreviationTables tables(section);
  uint32_t table;
  ASSERT_TRUE(tables.open(0, kFour, &table));
  const VariableLayout* v = tables.layout(*tables.find(table, 1));
  ASSERT_NE(nullptr, v);
  EXPECT_EQ(9u, v->location_at);
  EXPECT_EQ(kFormExprloc, v->location_form);
  EXPECT_EQ(2, v->after_location);
  ASSERT_EQ(2u, v->places);
  EXPECT_EQ(0u, v->place[0].at);
  EXPECT_EQ(kName, v->place[0].slot);
  EXPECT_EQ(5u, v->place[1].at);
  EXPECT_EQ(kType, v->place[1].slot);
  EXPECT_EQ(nullptr, tables.layout(*tables.find(table, 2))) << "an inline name";
  EXPECT_EQ(nullptr, tables.layout(*tables.find(table, 3))) << "the type after the location";
  const VariableLayout* open_end = tables.layout(*tables.find(table, 4));
  ASSERT_NE(nullptr, open_end);
  EXPECT_EQ(-1, open_end->after_location);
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
    AbbreviationTables tables(row.section);
    uint32_t table;
    EXPECT_FALSE(tables.open(row.offset, kFour, &table)) << row.what;
  }
  // At the section's very end: an empty table.
  AbbreviationTables at_end(good);
  uint32_t table;
  ASSERT_TRUE(at_end.open(good.size(), kFour, &table));
  EXPECT_EQ(nullptr, at_end.find(table, 1));
  // Two tables, one starting inside the other: refused once both are open;
  // the same table twice, for two formats, is one.
  const std::string two = good + abbreviation(2, kTagBase, false, {}) + std::string(1, '\0');
  AbbreviationTables shared(two);
  ASSERT_TRUE(shared.open(0, kFour, &table));
  ASSERT_TRUE(shared.open(0, Format{8, 8, 8}, &table));
  EXPECT_TRUE(shared.apart());
  ASSERT_TRUE(shared.open(good.size(), kFour, &table));
  EXPECT_FALSE(shared.apart());
}

}  // namespace
}  // namespace varloom
