#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "conversion/dwarf/codes.h"
#include "conversion/dwarf/members.h"
#include "conversion/dwarf/test_members.h"

namespace varloom {
namespace {

using namespace test;  // NOLINT(google-build-using-namespace): the writer's vocabulary

// Records "name kind" per line and "name whole kind" per candidate listed
// whole of a kind, in the order they come; kinds by number.
class KindSink : public MemberSink {
 public:
  explicit KindSink(const CandidateList& candidates) : candidates_(candidates) {}
  void member(size_t, uint32_t, uint32_t, std::string_view name, ValueKind kind) override {
    text += std::string(name) + " " + std::to_string(static_cast<int>(kind)) + "\n";
  }
  void whole(size_t index, ValueKind kind) override {
    text += std::string(candidates_.name(candidates_.list[index])) + " whole " +
            std::to_string(static_cast<int>(kind)) + "\n";
  }
  std::string text;

 private:
  const CandidateList& candidates_;
};

// The reader and its plain twin, which must agree: what the sink recorded,
// or "refused".
std::string kinds(const Sections& sections, const std::vector<Candidate>& candidates,
                  const MemberOptions& options) {
  const ExactCopies copies(sections);
  std::string got[2];
  for (bool plain : {false, true}) {
    CandidateList list(candidates, false);
    KindSink sink(list);
    const bool ok =
        plain ? expand_members_plainly(copies.view, &list.list, list.names(), options, &sink)
              : expand_members(copies.view, &list.list, list.names(), options, &sink);
    got[plain] = ok ? sink.text : "refused";
  }
  EXPECT_EQ(got[0], got[1]) << "the reader and the plain reader";
  return got[0];
}

Node encoded(const std::string& label, uint64_t encoding, uint64_t bytes) {
  return die(kTagBase, {name(label), size(bytes), {kAtEncoding, kFormData1, num(encoding)}}, {},
             label);
}

// float, double, int16_t, unsigned, an enumeration of int, a struct of them
// and an array of floats; 1 stands for kFloat4, 2 for kFloat8, 4 for
// kSigned2, 5 for kSigned4.
std::vector<Node> program(const std::vector<Node>& more = {}) {
  std::vector<Node> entries = {
      encoded("float", kEncodingFloat, 4),
      encoded("double", kEncodingFloat, 8),
      encoded("i16", kEncodingSigned, 2),
      encoded("i32", kEncodingSigned, 4),
      encoded("u32", 0x07, 4),
      alias(kTagTypedef, "gain_t", "float"),
      alias(kTagVolatile, "reading_t", "gain_t"),
      die(kTagEnumeration, {name("mode"), size(4), type("i32")}, {die(kTagEnumerator, {name("k")})},
          "mode"),
      structure(
          "pid", "pid", 24,
          {member("kp", "reading_t", 0), member("sum", "double", 8), member("limit", "i16", 16),
           member("mode", "mode", 18), member("count", "u32", 20)}),
      array("curve", "float", {2}),
      variable("ratio", "gain_t", 0x100),
      variable("total", "double", 0x108),
      variable("offset", "i16", 0x110),
      variable("count", "u32", 0x114),
      variable("state", "mode", 0x118),
      variable("pid", "pid", 0x120),
      variable("curve", "curve", 0x140),
  };
  entries.insert(entries.end(), more.begin(), more.end());
  return entries;
}

const std::vector<Candidate> kCandidates = {
    {0x100, 4, "ratio"}, {0x108, 8, "total"}, {0x110, 2, "offset"}, {0x114, 4, "count"},
    {0x118, 4, "state"}, {0x120, 24, "pid"},  {0x140, 8, "curve"},  {0x200, 4, "unknown"},
};

TEST(MemberKindsTest, LinesAndWholeVariables) {
  MemberOptions members(16);
  MemberOptions with_kinds(16);
  with_kinds.kinds = true;
  MemberOptions kinds_alone(16);
  kinds_alone.kinds = true;
  kinds_alone.expand = false;
  const std::string lines =
      "pid.kp 1\npid.sum 2\npid.limit 4\npid.mode 0\npid.count 0\ncurve[0] 1\ncurve[1] 1\n";
  for (const Layout& layout : every_layout()) {
    const Sections sections = one_unit(layout, program());
    // An enumeration's kind is followed only when kinds are asked for.
    EXPECT_EQ(lines, kinds(sections, kCandidates, members)) << describe(layout);
    EXPECT_EQ("ratio whole 1\ntotal whole 2\noffset whole 4\nstate whole 5\n" +
                  std::string("pid.kp 1\npid.sum 2\npid.limit 4\npid.mode 5\npid.count 0\n") +
                  "curve[0] 1\ncurve[1] 1\n",
              kinds(sections, kCandidates, with_kinds))
        << describe(layout);
    EXPECT_EQ("ratio whole 1\ntotal whole 2\noffset whole 4\nstate whole 5\n",
              kinds(sections, kCandidates, kinds_alone))
        << describe(layout);
  }
}

// Without members, the members of a structure are not read: a broken
// member is refused only when the structure expands.
TEST(MemberKindsTest, WithoutMembersNoStructureIsRead) {
  MemberOptions with_kinds(16);
  with_kinds.kinds = true;
  MemberOptions kinds_alone = with_kinds;
  kinds_alone.expand = false;
  for (const Layout& layout : every_layout()) {
    // A member whose type lies past the unit.
    Node broken = structure("bad", "bad", 4, {member("x", "float", 0)});
    broken.children[0].attrs[1] = {kAtType, kFormRef4, num(0xFFFFFF)};
    const Sections sections = one_unit(layout, program({broken, variable("broken", "bad", 0x180)}));
    std::vector<Candidate> candidates = kCandidates;
    candidates.push_back({0x180, 4, "broken"});
    EXPECT_EQ("refused", kinds(sections, candidates, with_kinds)) << describe(layout);
    EXPECT_EQ("ratio whole 1\ntotal whole 2\noffset whole 4\nstate whole 5\n",
              kinds(sections, candidates, kinds_alone))
        << describe(layout);
  }
}

}  // namespace
}  // namespace varloom
