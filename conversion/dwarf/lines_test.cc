#include "conversion/dwarf/lines.h"

#include <gtest/gtest.h>

#include <cstdio>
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

// Keeps "name address size" per line that it would list: those in its
// window and not below an excluded prefix (the part before a "." or "[",
// or the whole name); counts every line it is given and every question.
class Selecting : public MemberSink {
 public:
  Selecting(uint32_t first, uint32_t last, std::vector<std::string> excluded)
      : first_(first), last_(last), excluded_(std::move(excluded)) {}
  void member(size_t, uint32_t address, uint32_t size, std::string_view name,
              ValueKind /*kind*/) override {
    ++given;
    if (address < first_ || address > last_) return;
    for (size_t i = 0; i <= name.size(); ++i) {
      if (i != name.size() && name[i] != '.' && name[i] != '[') continue;
      for (const std::string& e : excluded_) {
        if (name.substr(0, i) == e) return;
      }
    }
    char line[32];
    std::snprintf(line, sizeof(line), " %x %u\n", address, size);
    text += std::string(name) + line;
  }
  void window(uint32_t* first, uint32_t* last) const override {
    *first = first_;
    *last = last_;
  }
  bool may_list(uint32_t first, uint32_t last, std::string_view prefix) override {
    ++asked;
    if (first > last_ || last < first_) return false;
    for (const std::string& e : excluded_) {
      if (prefix == e) return false;
    }
    return true;
  }
  std::string text;
  uint64_t given = 0;
  uint64_t asked = 0;

 private:
  uint32_t first_;
  uint32_t last_;
  std::vector<std::string> excluded_;
};

// The lines of the type labelled "v" at |address|, as the sink keeps them.
struct Expansion {
  bool ok;
  std::string text;
  uint64_t given;
};

Expansion expand(const std::vector<Node>& entries, uint32_t address, uint64_t place, bool plain,
                 Selecting sink, uint64_t language = 0x0c, uint32_t max_elements = 65535) {
  DwarfWriter w(false);
  std::vector<Node> all = bases();
  all.insert(all.end(), entries.begin(), entries.end());
  w.unit(Layout{}, {die(kTagCompileUnit, {{kAtLanguage, kFormData1, num(language)}}, all)});
  const Sections s = w.finish();
  Entries dwarf(s.view(), false);
  EXPECT_TRUE(dwarf.read_units() && dwarf.open(0));
  Types types(&dwarf, max_elements, false);
  uint32_t id;
  unsigned height;
  if (!types.reach({Ref::kEntry, 0, w.offsets().at("v")}, 0, &id, &height)) return {false, "", 0};
  Lines lines(types, &sink, plain);
  const bool ok = lines.expand(0, "x", id, address, place, 4);
  return {ok, sink.text, sink.given};
}

Node with(Node node, std::vector<Attr> attrs) {
  node.attrs.insert(node.attrs.end(), attrs.begin(), attrs.end());
  return node;
}

const Selecting kAll(0, 0xFFFFFFFF, {});

// Column-major dimensions place the first index's elements next to each
// other; strides step by themselves.
TEST(LinesTest, OrderingAndStrides) {
  const struct {
    const char* what;
    std::vector<Node> entries;
    uint64_t language;
    const char* expected;
  } rows[] = {
      {"row-major",
       {array("v", "short", {2, 2})},
       0x0c,
       "x[0][0] 100 2\nx[0][1] 102 2\nx[1][0] 104 2\nx[1][1] 106 2\n"},
      {"column-major by DW_AT_ordering",
       {with(array("v", "short", {2, 2}), {{kAtOrdering, kFormData1, num(kOrderColumnMajor)}})},
       0x0c,
       "x[0][0] 100 2\nx[1][0] 102 2\nx[0][1] 104 2\nx[1][1] 106 2\n"},
      {"Fortran, from 1, column-major by its language",
       {array("v", "short", {2, 2})},
       0x0e,
       "x[1][1] 100 2\nx[2][1] 102 2\nx[1][2] 104 2\nx[2][2] 106 2\n"},
      {"Fortran, row-major by DW_AT_ordering",
       {with(array("v", "short", {2, 2}), {{kAtOrdering, kFormData1, num(kOrderRowMajor)}})},
       0x0e,
       "x[1][1] 100 2\nx[1][2] 102 2\nx[2][1] 104 2\nx[2][2] 106 2\n"},
      {"a byte stride",
       {with(array("v", "short", {3}), {{kAtByteStride, kFormData1, num(8)}})},
       0x0c,
       "x[0] 100 2\nx[1] 108 2\nx[2] 110 2\n"},
      {"a bit stride of whole bytes",
       {with(array("v", "short", {2}), {{kAtBitStride, kFormData1, num(24)}})},
       0x0c,
       "x[0] 100 2\nx[1] 103 2\n"},
      {"column-major arrays of row-major arrays",
       {array("row", "char", {2}), alias(kTagTypedef, "row_t", "row"),
        with(array("v", "row_t", {2, 2}), {{kAtOrdering, kFormData1, num(kOrderColumnMajor)}})},
       0x0c,
       "x[0][0][0] 100 1\nx[0][0][1] 101 1\nx[1][0][0] 102 1\nx[1][0][1] 103 1\n"
       "x[0][1][0] 104 1\nx[0][1][1] 105 1\nx[1][1][0] 106 1\nx[1][1][1] 107 1\n"},
      {"a stride of structures, each of its members",
       {structure("s", "s", 4, {member("a", "short", 0), member("b", "short", 2)}),
        with(array("v", "s", {2}), {{kAtByteStride, kFormData1, num(16)}})},
       0x0c,
       "x[0].a 100 2\nx[0].b 102 2\nx[1].a 110 2\nx[1].b 112 2\n"},
  };
  for (const auto& row : rows) {
    for (bool plain : {false, true}) {
      const Expansion got = expand(row.entries, 0x100, 8, plain, kAll, row.language);
      EXPECT_TRUE(got.ok) << row.what;
      EXPECT_EQ(row.expected, got.text) << row.what << (plain ? ", plain" : "");
    }
  }
}

// Subtrees outside the window or below an excluded prefix are not given
// line by line; what the sink lists is the same as when every line is
// given.
TEST(LinesTest, SubtreesLeftOut) {
  const std::vector<Node> entries = {
      structure("cell", "cell", 8, {member("a", "int", 0), member("b", "int", 4)}),
      array("row", "cell", {1000}),
      structure("v", "v", 16008,
                {member("first", "int", 0), member("rows", "row", 8), member("big", "row", 8004),
                 member("last", "int", 16004)}),
  };
  const struct {
    const char* what;
    uint32_t first, last;
    std::vector<std::string> excluded;
    uint64_t most;  // lines that the sink may be given
  } rows[] = {
      {"all", 0, 0xFFFFFFFF, {}, 4002},
      {"the window ends after the first member", 0x1000, 0x1003, {}, 1},
      {"the window holds one element", 0x1000 + 8 + 8 * 500, 0x1000 + 8 + 8 * 500 + 4, {}, 2},
      {"the window starts and ends within elements",
       0x1000 + 8 + 8 * 500 + 2,
       0x1000 + 8 + 8 * 502 + 1,
       {},
       6},
      {"the window ends before the elements", 0x1000 + 4, 0x1000 + 7, {}, 0},
      {"the window starts at the last member", 0x1000 + 16004, 0xFFFFFFFF, {}, 1},
      {"an array excluded", 0, 0xFFFFFFFF, {"x.rows", "x.big"}, 2},
      {"elements excluded", 0, 0xFFFFFFFF, {"x.rows[3]", "x.big[999]", "x.big[0].a"}, 4000},
      {"nothing in the window", 0x100000, 0x100010, {}, 0},
  };
  for (const auto& row : rows) {
    const Selecting sink(row.first, row.last, row.excluded);
    const Expansion fast = expand(entries, 0x1000, 16008, false, sink);
    const Expansion plain = expand(entries, 0x1000, 16008, true, sink);
    EXPECT_TRUE(fast.ok && plain.ok) << row.what;
    EXPECT_EQ(plain.text, fast.text) << row.what;
    EXPECT_LE(fast.given, row.most) << row.what;
    EXPECT_EQ(4002u, plain.given) << row.what;
  }
}

// Elements in any layout, in the order of their addresses or not (rows
// closer together than their size, a stride of 0, column-major arrays of
// rows), in windows that start and end within them: the same lines as when
// every line is given.
TEST(LinesTest, ElementsInWindowsWhateverTheirLayout) {
  const struct {
    const char* what;
    std::vector<Node> entries;
    uint64_t language;
  } layouts[] = {
      {"rows of 3 shorts 2 bytes apart",
       {array("row", "short", {3}),
        with(array("v", "row", {20}), {{kAtByteStride, kFormData1, num(2)}})},
       0x0c},
      {"a stride of 0",
       {with(array("v", "int", {20}), {{kAtByteStride, kFormData1, num(0)}})},
       0x0c},
      {"column-major rows of structures",
       {structure("s", "s", 4, {member("b", "short", 2), member("a", "short", 0)}),
        array("row", "s", {3}),
        with(array("v", "row", {4, 5}), {{kAtOrdering, kFormData1, num(kOrderColumnMajor)}})},
       0x0c},
      {"three dimensions, one of one index", {array("v", "int", {3, 1, 7})}, 0x0c},
      {"Fortran from 1", {array("v", "short", {6, 5})}, 0x0e},
  };
  const struct {
    uint32_t first, last;
  } windows[] = {{0x100, 0x100}, {0x101, 0x105}, {0x103, 0x11F}, {0x110, 0xFFFFFFFF},
                 {0, 0x102},     {0x11, 0x20},   {0x200, 0x300}};
  for (const auto& layout : layouts) {
    for (const auto& w : windows) {
      const Selecting sink(w.first, w.last, {});
      const Expansion fast = expand(layout.entries, 0x100, 400, false, sink, layout.language);
      const Expansion plain = expand(layout.entries, 0x100, 400, true, sink, layout.language);
      EXPECT_TRUE(fast.ok && plain.ok) << layout.what << " " << w.first;
      EXPECT_EQ(plain.text, fast.text) << layout.what << " " << w.first;
    }
  }
  const Expansion rows = expand(layouts[0].entries, 0x100, 400, false, Selecting(0x104, 0x105, {}));
  EXPECT_EQ("x[0][2] 104 2\nx[1][1] 104 2\nx[2][0] 104 2\n", rows.text);
}

// Members out of the order of their offsets are each met, whatever the
// window: the same lines as when every line is given.
TEST(LinesTest, MembersOutOfOrder) {
  const std::vector<Node> entries = {structure(
      "v", "v", 12, {member("c", "int", 8), member("a", "int", 0), member("b", "int", 4)})};
  const struct {
    uint32_t first, last;
    const char* expected;
  } rows[] = {
      {0x1000, 0x1003, "x.a 1000 4\n"},
      {0x1004, 0x1007, "x.b 1004 4\n"},
      {0x1000, 0x1008, "x.c 1008 4\nx.a 1000 4\nx.b 1004 4\n"},
  };
  for (const auto& row : rows) {
    for (bool plain : {false, true}) {
      const Expansion got = expand(entries, 0x1000, 12, plain, Selecting(row.first, row.last, {}));
      EXPECT_TRUE(got.ok) << row.first << plain;
      EXPECT_EQ(row.expected, got.text) << row.first << plain;
    }
  }
}

// A subtree that may hold a line past FFFFFFFF is still given, so that
// the failure is the same.
TEST(LinesTest, PastTheTopIsNotLeftOut) {
  const std::vector<Node> entries = {
      structure("v", "v", 32, {member("a", "int", 0), member("far", "int", 0x20)})};
  for (bool plain : {false, true}) {
    const Expansion got = expand(entries, 0xFFFFFFF0, 32, plain, Selecting(0, 0xFFFFFFF0, {"x.a"}));
    EXPECT_FALSE(got.ok) << plain;
  }
}

}  // namespace
}  // namespace varloom
