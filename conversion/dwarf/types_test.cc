/*
 * Writes small DWARF units in memory, reads them back through Entries and checks what Types makes
 * of them: kinds, sizes, strides, members, dimension order and nesting depth. A test describes its
 * entries as labelled nodes and hands them to Read, which writes one unit, opens it and then
 * reaches a type by its label. Most tests repeat this for the layouts of every_layout(), with a
 * new Read each time, so no type analysed under one layout is reused under another. Expected
 * values are worked out by hand in the rows, and size_of() is given a place of 99 bytes so that an
 * unknown size shows up as 99.
 */
#include "conversion/dwarf/types.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "conversion/dwarf/codes.h"
#include "conversion/dwarf/test_entries.h"
#include "conversion/dwarf/test_writer.h"

namespace varloom {
namespace {

using namespace test;  // NOLINT(google-build-using-namespace): the writer's vocabulary

// The types of one unit's labelled entries, read as a variable's type.
class Read {
 public:
  // Everything is written and opened here, so a test only has to call reach(). The defaults give a
  // row-major language, arrays listed up to 16 elements, and enumerations whose underlying type is
  // not followed.
  Read(const Layout& layout, std::vector<Node> entries, uint32_t max_elements = 16,
       uint64_t language = 0x0c, bool kinds = false) {
    DwarfWriter w(layout.big_endian);
    // The shared base types go in the same unit as the test's entries, which is how a test can
    // refer to "int", "char" or "short" without defining them.
    std::vector<Node> all = bases();
    all.insert(all.end(), entries.begin(), entries.end());
    w.unit(layout, {die(kTagCompileUnit, {{kAtLanguage, kFormData1, num(language)}}, all)});
    sections_ = w.finish();
    // Labels become entry offsets only once the unit is written, and they differ between layouts,
    // so the map is kept for each Read.
    offsets_ = w.offsets();
    entries_ = std::make_unique<Entries>(sections_.view(), false);
    // EXPECT rather than ASSERT, since a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_TRUE(entries_->read_units());
    EXPECT_TRUE(entries_->open(0));
    types = std::make_unique<Types>(entries_.get(), max_elements, kinds);
  }
  // The type that the entry labelled |label| leads to; nullptr when it
  // cannot be read.
  const Type* reach(const std::string& label, unsigned* height = nullptr) {
    uint32_t id;
    unsigned h;
    // Depth 0 makes the entry a variable's own type, so the full kMaxTypeDepth steps are available
    // below it.
    if (!types->reach({Ref::kEntry, 0, offsets_.at(label)}, 0, &id, &h)) return nullptr;
    if (height) *height = h;
    // This points into the vector that Types grows, so a later reach() that adds a type may move
    // it. Callers use the result at once, or go on only to types already made.
    return &(*types)[id];
  }
  std::unique_ptr<Types> types;

 private:
  Sections sections_;
  std::map<std::string, uint32_t> offsets_;
  std::unique_ptr<Entries> entries_;
};

// A chain of typedefs, entered at its head or in the middle: the same
// type, the steps from where it is entered.
TEST(TypesTest, TypedefChainsReadOnce) {
  std::vector<Node> chain;
  std::string last = "int";
  for (int i = 0; i < 60; ++i) {
    const std::string label = "t" + std::to_string(i);
    // t0 refers to int and each later label to the one before, so t59 is 60 steps from int: long,
    // but within the limit of 64.
    chain.push_back(alias(i % 2 ? kTagConst : kTagTypedef, label, last));
    last = label;
  }
  for (const Layout& layout : every_layout()) {
    Read read(layout, chain);
    unsigned head;
    unsigned middle;
    // Entering at the head records every link on the way. t29 is the 31st entry walked, index 30,
    // so it is kept with 60 - 30 = 30 steps, and the next call finds it without walking the chain.
    const Type* a = read.reach("t59", &head);
    const Type* b = read.reach("t29", &middle);
    ASSERT_TRUE(a && b) << describe(layout);
    EXPECT_EQ(a, b);
    EXPECT_EQ(60u, head);
    EXPECT_EQ(30u, middle);
    EXPECT_EQ(Type::kScalar, a->kind);
    EXPECT_EQ(4u, read.types->size_of(*a, 99));
  }
}

// An array node with one more attribute on the array entry itself, not on its dimensions. The
// attribute need not be a stride: the ordering rows pass kAtOrdering, and |stride| is then the
// ordering's value.
Node strided(const std::string& label, const std::string& element, uint32_t attribute,
             uint64_t stride, const std::vector<uint64_t>& counts,
             const std::vector<Attr>& more = {}) {
  Node a = array(label, element, counts);
  a.attrs.push_back({attribute, kFormUdata, num(stride)});
  a.attrs.insert(a.attrs.end(), more.begin(), more.end());
  return a;
}

// Sizes and layouts of arrays: by their elements' sizes, strides of bytes
// and of bits, packed arrays of bits listed whole.
TEST(TypesTest, ArraySizesAndStrides) {
  // A byte stride applies to the last index: for int[2][3] with stride 6, a row takes 3 * 6 = 18
  // bytes and the array 36. A bit stride of 32 is whole bytes, so it counts as a byte stride of 4.
  // Packed bits round up: 10 elements of 1 bit give (10 + 7) / 8 = 2 bytes. Six of 4 bits would
  // give 3, but the array's own byte size of 4 takes precedence.
  const struct {
    const char* what;
    Node array;
    bool expanded;
    uint64_t size;  // in a place of 99 bytes
  } rows[] = {
      {"int[3]", array("a", "int", {3}), true, 12},
      {"int[3] of a byte stride of 8", strided("a", "int", kAtByteStride, 8, {3}), true, 24},
      {"int[2][3] of a byte stride of 6", strided("a", "int", kAtByteStride, 6, {2, 3}), true, 36},
      {"short[3] of a bit stride of 32", strided("a", "short", kAtBitStride, 32, {3}), true, 12},
      {"a packed char[10] of a bit stride of 1", strided("a", "char", kAtBitStride, 1, {10}), false,
       2},
      {"a packed char[6] of 4 bits, 4 bytes by its size",
       strided("a", "char", kAtBitStride, 4, {6}, {size(4)}), false, 4},
      {"a packed array without a count",
       [] {
         // Without a count there is nothing to multiply the 2-bit stride by, and no byte size
         // replaces it, so the size is that of the place.
         Node a = die(kTagArray, {type("char"), {kAtBitStride, kFormData1, num(2)}},
                      {die(kTagSubrange, {})}, "a");
         return a;
       }(),
       false, 99},
      {"a stride of each dimension",
       [] {
         Node a = array("a", "int", {3});
         // The stride is on the subrange here, not the array, which makes the element count
         // unknown although the bound is given.
         a.children[0].attrs.push_back({kAtByteStride, kFormData1, num(8)});
         return a;
       }(),
       false, 99},
      {"an ordering that DWARF does not define", strided("a", "int", kAtOrdering, 7, {2, 2}), false,
       99},
      {"a negative stride",
       [] {
         Node a = array("a", "int", {3});
         // Read as unsigned, -4 is far above kHuge, so the stride is refused and the array is
         // marked odd.
         a.attrs.push_back({kAtByteStride, kFormSdata, num(uint64_t(-4))});
         return a;
       }(),
       false, 99},
  };
  for (const auto& row : rows) {
    for (const Layout& layout : every_layout()) {
      Read read(layout, {row.array});
      const Type* t = read.reach("a");
      ASSERT_NE(nullptr, t) << row.what;
      EXPECT_EQ(row.expanded, t->expanded) << row.what << ", " << describe(layout);
      EXPECT_EQ(row.size, read.types->size_of(*t, 99)) << row.what << ", " << describe(layout);
    }
  }
}

// The members of variant parts and their variants are the structure's.
TEST(TypesTest, VariantParts) {
  // The nesting goes four levels down to c, and a and b share offset 4 as alternatives, so this
  // checks both that inner entries are closed in the right order and that overlapping members are
  // all kept.
  const Node rec = structure(
      "r", "r", 8,
      {member("k", "char", 0),
       die(kTagVariantPart, {},
           {member("tag", "char", 1),
            die(kTagVariant, {{0x16, kFormData1, num(1)}}, {member("a", "int", 4)}),
            die(kTagVariant, {},
                {member("b", "char", 4),
                 die(kTagVariantPart, {}, {die(kTagVariant, {}, {member("c", "short", 6)})})})})});
  for (const Layout& layout : every_layout()) {
    Read read(layout, {rec});
    const Type* t = read.reach("r");
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(5u, t->count) << describe(layout);
    std::string names;
    for (uint32_t i = 0; i < t->count; ++i) {
      const Member& m = read.types->member(t->first + i);
      names += std::string(m.name) + "@" + std::to_string(m.offset) + " ";
    }
    EXPECT_EQ("k@0 tag@1 a@4 b@4 c@6 ", names);
    // The span is the offset of the furthest line, c at 6, and not the structure's size of 8.
    EXPECT_EQ(6u, t->span);
    EXPECT_TRUE(t->span_known);
  }
}

// Column-major arrays: Fortran's by its language, others by
// DW_AT_ordering.
TEST(TypesTest, Ordering) {
  for (const Layout& layout : every_layout()) {
    // Only "plain" depends on the language, column-major for 0x0e. The other two carry an ordering
    // of their own, which must win over either language.
    for (uint64_t language : {uint64_t{0x0c}, uint64_t{0x0e}}) {
      Read read(layout,
                {array("plain", "int", {2, 3}),
                 strided("rows", "int", kAtOrdering, kOrderRowMajor, {2, 3}),
                 strided("columns", "int", kAtOrdering, kOrderColumnMajor, {2, 3})},
                16, language);
      EXPECT_EQ(language == 0x0e, read.reach("plain")->column_major) << language;
      EXPECT_FALSE(read.reach("rows")->column_major);
      EXPECT_TRUE(read.reach("columns")->column_major);
      std::vector<DimensionStep> dims;
      // For counts 2 and 3 the furthest element is at 1 * 4 + 2 * 8 = 20. Row-major order would
      // give 2 * 4 + 1 * 12, also 20, so the steps below are what tell the two orders apart.
      EXPECT_EQ(20u, lay_out(*read.types, *read.reach("columns"), 4, &dims));
      ASSERT_EQ(2u, dims.size());
      EXPECT_EQ(0u, dims[0].position) << "the first index moves first";
      EXPECT_EQ(4u, dims[0].step);
      EXPECT_EQ(8u, dims[1].step);
    }
  }
}

// A base type of |encoding| (none when 0) and |bytes| (none when 0).
Node encoded(const std::string& label, uint64_t encoding, uint64_t bytes,
             uint16_t form = kFormData1) {
  // The encoding must stay the last attribute: KindsOfBaseTypes replaces the value of
  // attrs.back().
  std::vector<Attr> attrs = {name(label)};
  if (bytes != 0) attrs.push_back(size(bytes));
  if (encoding != 0) attrs.push_back({kAtEncoding, form, num(encoding)});
  return die(kTagBase, attrs, {}, label);
}

// An empty |underlying| leaves DW_AT_type out altogether, so there is no type to take a kind from.
Node enumeration(const std::string& label, const std::string& underlying, uint64_t bytes) {
  std::vector<Attr> attrs = {name(label), size(bytes)};
  if (!underlying.empty()) attrs.push_back(type(underlying));
  return die(kTagEnumeration, attrs, {die(kTagEnumerator, {name("k")})}, label);
}

// A base type's kind by its encoding and size; every other base type, and
// one without an encoding or size, is of no kind of its own.
TEST(TypesTest, KindsOfBaseTypes) {
  const struct {
    uint64_t encoding;
    uint64_t bytes;
    uint16_t form;
    ValueKind kind;
  } rows[] = {
      {kEncodingFloat, 4, kFormData1, ValueKind::kFloat4},
      {kEncodingFloat, 8, kFormData1, ValueKind::kFloat8},
      {kEncodingFloat, 8, kFormUdata, ValueKind::kFloat8},
      {kEncodingFloat, 12, kFormData1, ValueKind::kOther},  // long double on i386
      {kEncodingFloat, 16, kFormData1, ValueKind::kOther},
      {kEncodingFloat, 2, kFormData1, ValueKind::kOther},
      {kEncodingSigned, 1, kFormData1, ValueKind::kSigned1},
      {kEncodingSigned, 2, kFormData2, ValueKind::kSigned2},
      {kEncodingSigned, 4, kFormData1, ValueKind::kSigned4},
      {kEncodingSigned, 8, kFormData1, ValueKind::kOther},
      {kEncodingSigned, 3, kFormData1, ValueKind::kOther},
      {kEncodingSignedChar, 1, kFormData1, ValueKind::kSigned1},
      {kEncodingSignedChar, 2, kFormData1, ValueKind::kSigned2},
      {0x07, 4, kFormData1, ValueKind::kOther},             // DW_ATE_unsigned
      {0x08, 1, kFormData1, ValueKind::kOther},             // DW_ATE_unsigned_char
      {0x02, 1, kFormData1, ValueKind::kOther},             // DW_ATE_boolean
      {0x03, 8, kFormData1, ValueKind::kOther},             // DW_ATE_complex_float
      {0x0d, 4, kFormData1, ValueKind::kOther},             // DW_ATE_signed_fixed
      {0x99, 4, kFormData1, ValueKind::kOther},             // not defined
      {0, 4, kFormData1, ValueKind::kOther},                // no encoding
      {kEncodingFloat, 0, kFormData1, ValueKind::kOther},   // no size
      {kEncodingFloat, 4, kFormString, ValueKind::kOther},  // no number
  };
  for (const auto& row : rows) {
    for (const Layout& layout : every_layout()) {
      Node base = encoded("b", row.encoding, row.bytes, row.form);
      // The encoding attribute is present but holds a string, which must read as no encoding
      // rather than as the number 4.
      if (row.form == kFormString) base.attrs.back().value = text("4");
      // Reached through two aliases, since they are looked through and the kind found must be the
      // base type's own.
      Read read(layout, {base, alias(kTagTypedef, "t", "b"), alias(kTagVolatile, "v", "t")});
      const std::string what = "encoding " + std::to_string(row.encoding) + ", " +
                               std::to_string(row.bytes) + " bytes, form " +
                               std::to_string(row.form) + ", " + describe(layout);
      const Type* t = read.reach("v");
      ASSERT_NE(nullptr, t) << what;
      EXPECT_EQ(row.kind, t->value_kind) << what;
    }
  }
}

// With kinds, an enumeration's underlying type is one step below it, as a
// typedef's target is: 63 typedefs between them make a type of 64 steps,
// which is read, and 64 make 65, which is refused.
TEST(TypesTest, AnEnumerationsUnderlyingTypeIsOneStepBelow) {
  // The enumeration takes one step, leaving a budget of 63 for the typedefs. With 63 the height is
  // 63 + 1 = 64, and the 64th is refused while the chain is being walked.
  for (const int typedefs : {62, 63, 64}) {
    std::vector<Node> entries = {encoded("s", kEncodingSigned, 4)};
    std::string last = "s";
    for (int i = 0; i < typedefs; ++i) {
      const std::string label = "t" + std::to_string(i);
      entries.push_back(alias(kTagTypedef, label, last));
      last = label;
    }
    entries.push_back(enumeration("e", last, 4));
    // Kinds must be on: otherwise the underlying type is not followed and all three lengths would
    // be readable.
    Read read(Layout{}, entries, 16, 0x0c, true);
    EXPECT_EQ(typedefs <= 63, read.reach("e") != nullptr) << typedefs << " typedefs";
  }
}

// An enumeration's kind is its underlying type's, through typedefs, when
// kinds are asked for; a loop there is refused then, and only then.
TEST(TypesTest, KindsOfEnumerations) {
  // An enumeration that refers to itself is met again while still being analysed, which makes it
  // unreadable. Without kinds its DW_AT_type is not even recorded, so the same entry reads as a
  // plain scalar. A chain of enumerations passes the kind up one at a time, from s to f to e.
  const struct {
    const char* what;
    std::vector<Node> entries;
    bool kinds;
    bool readable;
    ValueKind kind;
  } rows[] = {
      {"signed int",
       {encoded("s", kEncodingSigned, 4), enumeration("e", "s", 4)},
       true,
       true,
       ValueKind::kSigned4},
      {"signed char through a typedef",
       {encoded("c", kEncodingSignedChar, 1), alias(kTagTypedef, "t", "c"),
        enumeration("e", "t", 1)},
       true,
       true,
       ValueKind::kSigned1},
      {"unsigned int",
       {encoded("u", 0x07, 4), enumeration("e", "u", 4)},
       true,
       true,
       ValueKind::kOther},
      {"no underlying type", {enumeration("e", "", 4)}, true, true, ValueKind::kOther},
      {"kinds not asked for",
       {encoded("s", kEncodingSigned, 4), enumeration("e", "s", 4)},
       false,
       true,
       ValueKind::kOther},
      {"another enumeration",
       {encoded("s", kEncodingSigned, 2), enumeration("f", "s", 2), enumeration("e", "f", 2)},
       true,
       true,
       ValueKind::kSigned2},
      {"itself", {enumeration("e", "e", 4)}, true, false, ValueKind::kOther},
      {"itself, kinds not asked for", {enumeration("e", "e", 4)}, false, true, ValueKind::kOther},
  };
  for (const auto& row : rows) {
    for (const Layout& layout : every_layout()) {
      Read read(layout, row.entries, 16, 0x0c, row.kinds);
      const Type* t = read.reach("e");
      EXPECT_EQ(row.readable, t != nullptr) << row.what << ", " << describe(layout);
      // A refused row has no type to look at, so the kind listed in it is not compared.
      if (t) {
        EXPECT_EQ(row.kind, t->value_kind) << row.what << ", " << describe(layout);
      }
    }
  }
}

}  // namespace
}  // namespace varloom
