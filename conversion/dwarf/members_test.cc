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
#include "conversion/dwarf/test_writer.h"

namespace varloom {
namespace {

using namespace test;  // NOLINT(google-build-using-namespace): the writer's vocabulary

// --- Running the reader ------------------------------------------------------

struct Candidate {
  uint32_t address;
  uint32_t size;
  std::string name;
};

// Candidates as expand_members() takes them: each listed name and a NUL in
// one text, after a "_" where the symbol names have one more.
class CandidateList {
 public:
  CandidateList(const std::vector<Candidate>& candidates, bool underscored)
      : underscored_(underscored) {
    for (const Candidate& c : candidates) add(c.address, c.size, c.name);
  }
  void add(uint32_t address, uint32_t size, const std::string& name) {
    if (underscored_) text_ += '_';
    list.push_back({address, size, static_cast<uint32_t>(text_.size())});
    text_ += name;
    text_ += '\0';
  }
  CandidateNames names() const { return {text_.data(), underscored_}; }
  std::string_view name(const MemberCandidate& c) const { return text_.data() + c.name; }

  std::vector<MemberCandidate> list;

 private:
  bool underscored_;
  std::string text_;
};

// Records what the reader hands out: "name address size" per member line,
// "name whole" per candidate listed whole, the candidates in the order of
// |candidates| as they were before the reader sorted them; and any breach
// of the sink's contract (lines of a candidate apart, a name without its
// candidate's).
class RecordingSink : public MemberSink {
 public:
  explicit RecordingSink(const CandidateList& candidates)
      : candidates_(candidates), original_(candidates.list), lines_(candidates.list.size()) {}
  void member(size_t index, uint32_t address, uint32_t size, std::string_view name) override {
    const std::string_view listed = candidates_.name(candidates_.list[index]);
    if (name.substr(0, listed.size()) != listed) {
      faults += "a name without its candidate's: " + std::string(name) + "\n";
    }
    if (index != last_ && !lines_[index].empty()) {
      faults += "the lines of candidate " + std::string(listed) + " apart\n";
    }
    last_ = index;
    char line[64];
    std::snprintf(line, sizeof(line), " %x %u\n", address, size);
    lines_[index] += std::string(name) + line;
  }
  // The lines, each candidate's where it was.
  std::string text() const {
    const std::vector<MemberCandidate>& sorted = candidates_.list;
    std::string text;
    for (const MemberCandidate& c : original_) {
      size_t i = 0;
      while (i < sorted.size() && sorted[i].name != c.name) ++i;
      if (i == sorted.size()) return "a candidate lost: " + std::string(candidates_.name(c));
      text += lines_[i].empty() ? std::string(candidates_.name(c)) + " whole\n" : lines_[i];
    }
    return text;
  }

  std::string faults;

 private:
  const CandidateList& candidates_;
  const std::vector<MemberCandidate> original_;
  std::vector<std::string> lines_;  // by candidate, as the reader sorted them
  size_t last_ = SIZE_MAX;
};

struct Outcome {
  bool ok;
  std::string text;
};

// Each section in an allocation of exactly its size, so that the
// sanitizers see a read past its end.
class ExactCopies {
 public:
  explicit ExactCopies(const Sections& s) {
    view.info = copy(s.info);
    view.abbrev = copy(s.abbrev);
    view.str = copy(s.str);
    view.line_str = copy(s.line_str);
    view.str_offsets = copy(s.str_offsets);
    view.addr = copy(s.addr);
    view.big_endian = s.big_endian;
  }
  DebugSections view;

 private:
  std::string_view copy(const std::string& bytes) {
    if (bytes.empty()) return {};
    buffers_.emplace_back(new char[bytes.size()]);
    std::memcpy(buffers_.back().get(), bytes.data(), bytes.size());
    return std::string_view(buffers_.back().get(), bytes.size());
  }
  std::vector<std::unique_ptr<char[]>> buffers_;
};

// Runs the reader, and the reader without its shortcuts, which must give
// the same.
Outcome run(const Sections& sections, const std::vector<Candidate>& candidates,
            uint32_t max_elements = 16, bool underscored = false) {
  const ExactCopies copies(sections);
  Outcome outcomes[2];
  for (bool plain : {false, true}) {
    CandidateList list(candidates, underscored);
    RecordingSink sink(list);
    const bool ok =
        plain ? expand_members_plainly(copies.view, &list.list, list.names(), max_elements, &sink)
              : expand_members(copies.view, &list.list, list.names(), max_elements, &sink);
    EXPECT_EQ("", sink.faults);
    outcomes[plain] = {ok, ok ? sink.text() : ""};
  }
  EXPECT_EQ(outcomes[0].ok, outcomes[1].ok) << "the reader and the plain reader";
  EXPECT_EQ(outcomes[0].text, outcomes[1].text) << "the reader and the plain reader";
  return outcomes[0];
}

// One compile unit of |entries| in |layout|.
Sections one_unit(const Layout& layout, const std::vector<Node>& entries,
                  const UnitOptions& options = {}, std::vector<Attr> unit_attrs = {}) {
  DwarfWriter w(layout.big_endian);
  w.unit(layout, {compile_unit(entries, std::move(unit_attrs))}, options);
  return w.finish();
}

// Counts lines, and the candidates that gave them, without keeping them.
class CountingSink : public MemberSink {
 public:
  void member(size_t index, uint32_t, uint32_t, std::string_view) override {
    ++lines;
    if (index != last_) ++expanded;
    last_ = index;
  }
  uint64_t lines = 0;
  uint64_t expanded = 0;

 private:
  size_t last_ = SIZE_MAX;
};

// --- Expansions --------------------------------------------------------------

struct Good {
  const char* what;
  std::vector<Node> entries;  // in one compile unit
  std::vector<Candidate> candidates;
  const char* expected;
  uint32_t max_elements = 16;
  bool underscored = false;  // symbol names: "_" and the listed names
};

std::vector<Good> good_rows() {
  const auto pid = structure(
      "pid", "pid", 12, {member("kp", "int", 0), member("ki", "int", 4), member("kd", "int", 8)});
  std::vector<Good> rows;
  rows.push_back({"a scalar is listed whole",
                  with_bases({variable("count", "int", 0x1000)}),
                  {{0x1000, 4, "count"}},
                  "count whole\n"});
  rows.push_back({"members in order, nested structures",
                  with_bases({pid,
                              structure("motor", "motor", 20,
                                        {member("speed", "short", 0), member("state", "char", 2),
                                         member("pid", "pid", 4), member("spare", "char", 16)}),
                              variable("motor", "motor", 0x2000)}),
                  {{0x2000, 20, "motor"}},
                  "motor.speed 2000 2\nmotor.state 2002 1\nmotor.pid.kp 2004 4\n"
                  "motor.pid.ki 2008 4\nmotor.pid.kd 200c 4\nmotor.spare 2010 1\n"});
  rows.push_back({"a union's members share its address",
                  with_bases({structure("value", "value", 4,
                                        {member("word", "int", 0), member("half", "short", 0),
                                         die(kTagMember, {name("byte"), type("char")})},
                                        kTagUnion),
                              variable("v", "value", 0x3000)}),
                  {{0x3000, 4, "v"}},
                  "v.word 3000 4\nv.half 3000 2\nv.byte 3000 1\n"});
  rows.push_back(
      {"unnamed structures and unions add no part of their own",
       with_bases({structure("inner", "", 2, {member("lo", "char", 0), member("hi", "char", 1)}),
                   structure("either", "", 4, {member("raw", "int", 0), member("half", "short", 0)},
                             kTagUnion),
                   alias(kTagTypedef, "either_t", "either"),
                   structure("outer", "outer", 8, {unnamed("inner", 0), unnamed("either_t", 4)}),
                   structure("only", "only", 4, {unnamed("either_t", 0)}),
                   variable("o", "outer", 0x100), variable("u", "only", 0x200)}),
       {{0x100, 8, "o"}, {0x200, 4, "u"}},
       "o.lo 100 1\no.hi 101 1\no.raw 104 4\no.half 104 2\nu.raw 200 4\nu.half 200 2\n"});
  rows.push_back({"bit-fields are left out, in the DWARF 2 and the DWARF 4 form",
                  with_bases({structure("flags", "flags", 8,
                                        {member("first", "char", 0),
                                         die(kTagMember, {name("a"),
                                                          type("int"),
                                                          size(4),
                                                          {kAtBitSize, kFormData1, num(3)},
                                                          {kAtBitOffset, kFormData1, num(29)},
                                                          offset(0)}),
                                         die(kTagMember, {name("b"),
                                                          type("int"),
                                                          {kAtBitSize, kFormData1, num(5)},
                                                          {kAtDataBitOffset, kFormData1, num(35)}}),
                                         member("last", "short", 6)}),
                              variable("f", "flags", 0x100)}),
                  {{0x100, 8, "f"}},
                  "f.first 100 1\nf.last 106 2\n"});
  rows.push_back(
      {"nothing to list: only bit-fields, empty, only declared; an unnamed one adds no line",
       with_bases({structure("bits", "bits", 4,
                             {die(kTagMember, {name("a"),
                                               type("int"),
                                               {kAtBitSize, kFormData1, num(3)},
                                               {kAtDataBitOffset, kFormData1, num(0)}})}),
                   structure("empty", "empty", 0, {}),
                   die(kTagStructure, {name("opaque"), flag(kAtDeclaration)}, {}, "opaque"),
                   structure("holder", "holder", 12,
                             {member("bits", "bits", 0), member("empty", "empty", 4),
                              unnamed("bits", 4), member("opaque", "opaque", 8)}),
                   variable("b", "bits", 0x100), variable("e", "empty", 0x200),
                   variable("o", "opaque", 0x300), variable("h", "holder", 0x400)}),
       {{0x100, 4, "b"}, {0x200, 1, "e"}, {0x300, 16, "o"}, {0x400, 12, "h"}},
       "b whole\ne whole\no whole\nh.bits 400 4\nh.empty 404 0\nh.opaque 408 4\n"});
  rows.push_back(
      {"static and artificial members are left out",
       with_bases(
           {structure(
                "counter", "counter", 8,
                {die(kTagMember, {name("_vptr"), type("int"), offset(0), flag(kAtArtificial)}),
                 die(kTagMember,
                     {name("instances"), type("int"), flag(kAtExternal), flag(kAtDeclaration)}),
                 die(kTagMember, {name("declared"), type("int"), offset(0), flag(kAtDeclaration)}),
                 die(kTagVariable,
                     {name("limit"), type("int"), flag(kAtExternal), flag(kAtDeclaration)}),
                 die(kTagSubprogram, {name("method"), flag(kAtDeclaration)},
                     {die(kTagMember, {name("not_mine"), type("int"), offset(0)})}),
                 member("count", "int", 4)}),
            variable("c", "counter", 0x100)}),
       {{0x100, 8, "c"}},
       "c.count 104 4\n"});
  rows.push_back(
      {"bases: their members without a part; an empty one adds nothing; a virtual one is left out",
       with_bases(
           {structure("empty", "empty", 1, {}),
            structure("base", "base", 8, {member("value", "int", 0), member("flags", "short", 4)}),
            structure("derived", "derived", 20,
                      {die(kTagInheritance, {type("empty"), offset(0)}),
                       die(kTagInheritance, {type("base"), offset(0)}),
                       die(kTagInheritance, {type("base"),
                                             {kAtDataMemberLocation, kFormExprloc,
                                              block("\x12\x06\x48\x1c\x06\x22")}}),
                       member("own", "char", 8)},
                      kTagClass),
            variable("d", "derived", 0x100)}),
       {{0x100, 20, "d"}},
       "d.value 100 4\nd.flags 104 2\nd.own 108 1\n"});
  rows.push_back(
      {"member offsets as DW_OP_plus_uconst blocks, in every block form",
       with_bases(
           {structure(
                "s", "s", 16,
                {die(kTagMember, {name("a"),
                                  type("int"),
                                  {kAtDataMemberLocation, kFormBlock1, block(bytes("\x23\x00"))}}),
                 die(kTagMember, {name("b"),
                                  type("int"),
                                  {kAtDataMemberLocation, kFormBlock2, block("\x23\x04")}}),
                 die(kTagMember,
                     {name("c"),
                      type("int"),
                      {kAtDataMemberLocation, kFormBlock, block(bytes("\x23\x88\x00"))}}),
                 die(kTagMember, {name("d"),
                                  type("int"),
                                  {kAtDataMemberLocation, kFormExprloc, block("\x23\x0c")}}),
                 die(kTagMember, {name("other_op"),
                                  type("int"),
                                  {kAtDataMemberLocation, kFormBlock1, block("\x10\x04")}}),
                 die(kTagMember,
                     {name("two_ops"),
                      type("int"),
                      {kAtDataMemberLocation, kFormBlock1, block("\x23\x04\x23\x04")}})}),
            variable("s", "s", 0x100)}),
       {{0x100, 16, "s"}},
       "s.a 100 4\ns.b 104 4\ns.c 108 4\ns.d 10c 4\n"});
  rows.push_back({"arrays in one, two and three dimensions, and through typedefs",
                  with_bases({array("a1", "short", {3}), array("a2", "int", {2, 3}),
                              array("a3", "char", {2, 2, 2}), array("row", "int", {3}),
                              alias(kTagTypedef, "row_t", "row"), array("rows", "row_t", {2}),
                              variable("one", "a1", 0x100), variable("two", "a2", 0x200),
                              variable("three", "a3", 0x300), variable("rows", "rows", 0x400)}),
                  {{0x100, 6, "one"}, {0x200, 24, "two"}, {0x300, 8, "three"}, {0x400, 24, "rows"}},
                  "one[0] 100 2\none[1] 102 2\none[2] 104 2\n"
                  "two[0][0] 200 4\ntwo[0][1] 204 4\ntwo[0][2] 208 4\n"
                  "two[1][0] 20c 4\ntwo[1][1] 210 4\ntwo[1][2] 214 4\n"
                  "three[0][0][0] 300 1\nthree[0][0][1] 301 1\nthree[0][1][0] 302 1\n"
                  "three[0][1][1] 303 1\nthree[1][0][0] 304 1\nthree[1][0][1] 305 1\n"
                  "three[1][1][0] 306 1\nthree[1][1][1] 307 1\n"
                  "rows[0][0] 400 4\nrows[0][1] 404 4\nrows[0][2] 408 4\n"
                  "rows[1][0] 40c 4\nrows[1][1] 410 4\nrows[1][2] 414 4\n"});
  rows.push_back(
      {"bounds: upper bound, a lower bound, a count; indices from the lower bound",
       with_bases({die(kTagArray, {type("short")}, {subrange(1)}, "upper"),
                   die(kTagArray, {type("char")},
                       {die(kTagSubrange, {{kAtLowerBound, kFormSdata, num(uint64_t(-1))},
                                           {kAtUpperBound, kFormSdata, num(1)}}),
                        die(kTagSubrange,
                            {{kAtLowerBound, kFormData1, num(5)}, {kAtCount, kFormData1, num(2)}})},
                       "lower"),
                   die(kTagArray, {type("char")},
                       {die(kTagSubrange, {{kAtLowerBound, kFormData1, num(5)},
                                           {kAtUpperBound, kFormData1, num(3)}})},
                       "backwards"),
                   die(kTagArray, {type("char")},
                       {die(kTagSubrange, {{kAtLowerBound, kFormSdata, num(uint64_t(-1) << 62)},
                                           {kAtCount, kFormData1, num(2)}})},
                       "far_below"),
                   variable("u", "upper", 0x100), variable("l", "lower", 0x200),
                   variable("b", "backwards", 0x300), variable("f", "far_below", 0x400)}),
       {{0x100, 4, "u"}, {0x200, 6, "l"}, {0x300, 1, "b"}, {0x400, 2, "f"}},
       "u[0] 100 2\nu[1] 102 2\nl[-1][5] 200 1\nl[-1][6] 201 1\nl[0][5] 202 1\nl[0][6] 203 1\n"
       "l[1][5] 204 1\nl[1][6] 205 1\nb whole\nf[-4611686018427387904] 400 1\n"
       "f[-4611686018427387903] 401 1\n"});
  rows.push_back(
      {"arrays of M elements are listed element by element, larger ones whole",
       with_bases({array("sixteen", "char", {16}), array("seventeen", "char", {17}),
                   array("grid", "char", {4, 5}), array("zero", "int", {0}),
                   die(kTagArray, {type("int")}, {die(kTagSubrange, {})}, "open"),
                   die(kTagArray, {type("int")},
                       {die(kTagSubrange, {{kAtUpperBound, kFormRef4, ref("int")}})}, "runtime"),
                   die(kTagArray, {type("int")}, {die(kTagSubrange, {})}, "inner_open"),
                   alias(kTagTypedef, "inner_open_t", "inner_open"),
                   array("outer_known", "inner_open_t", {2}), variable("sixteen", "sixteen", 0x100),
                   variable("seventeen", "seventeen", 0x200),
                   variable("outer_known", "outer_known", 0x700), variable("grid", "grid", 0x300),
                   variable("zero", "zero", 0x400), variable("open", "open", 0x500),
                   variable("runtime", "runtime", 0x600)}),
       {{0x100, 16, "sixteen"},
        {0x200, 17, "seventeen"},
        {0x300, 20, "grid"},
        {0x400, 0, "zero"},
        {0x500, 8, "open"},
        {0x600, 8, "runtime"},
        {0x700, 8, "outer_known"}},
       "sixteen[0] 100 1\nsixteen[1] 101 1\nsixteen[2] 102 1\nsixteen[3] 103 1\n"
       "sixteen[4] 104 1\nsixteen[5] 105 1\nsixteen[6] 106 1\nsixteen[7] 107 1\n"
       "sixteen[8] 108 1\nsixteen[9] 109 1\nsixteen[10] 10a 1\nsixteen[11] 10b 1\n"
       "sixteen[12] 10c 1\nsixteen[13] 10d 1\nsixteen[14] 10e 1\nsixteen[15] 10f 1\n"
       "seventeen whole\ngrid whole\nzero whole\nopen whole\nruntime whole\nouter_known whole\n"});
  rows.push_back(
      {"M:0 keeps arrays whole and still lists members",
       with_bases({array("two", "char", {2}),
                   structure("s", "s", 4, {member("a", "two", 0), member("b", "short", 2)}),
                   variable("s", "s", 0x100), variable("t", "two", 0x200)}),
       {{0x100, 4, "s"}, {0x200, 2, "t"}},
       "s.a 100 2\ns.b 102 2\nt whole\n",
       0});
  rows.push_back(
      {"arrays of structures, structures of arrays; a flexible array member",
       with_bases({structure("ch", "channel", 4,
                             {member("gain", "short", 0), member("offset", "short", 2)}),
                   array("chs", "ch", {2}), array("bytes", "char", {3}),
                   die(kTagArray, {type("char")},
                       {die(kTagSubrange, {{kAtType, kFormRef4, ref("int")}})}, "flexible"),
                   structure("packet", "packet", 4,
                             {member("length", "short", 0), member("kind", "bytes", 2),
                              member("payload", "flexible", 4)}),
                   variable("ch", "chs", 0x100), variable("p", "packet", 0x200)}),
       {{0x100, 8, "ch"}, {0x200, 12, "p"}},
       "ch[0].gain 100 2\nch[0].offset 102 2\nch[1].gain 104 2\nch[1].offset 106 2\n"
       "p.length 200 2\np.kind[0] 202 1\np.kind[1] 203 1\np.kind[2] 204 1\np.payload 204 0\n"});
  rows.push_back(
      {"typedefs and every qualifier are looked through",
       with_bases({pid, alias(kTagTypedef, "pid_t", "pid"), alias(kTagConst, "const", "pid_t"),
                   alias(kTagVolatile, "volatile", "const"),
                   alias(kTagRestrict, "restrict", "volatile"),
                   alias(kTagAtomic, "atomic", "restrict"), alias(kTagTypedef, "word", "short"),
                   alias(kTagConst, "cword", "word"), die(kTagConst, {}, {}, "const_void"),
                   structure("s", "s", 4, {member("w", "cword", 0), member("v", "const_void", 2)}),
                   variable("q", "atomic", 0x100), variable("s", "s", 0x200)}),
       {{0x100, 12, "q"}, {0x200, 4, "s"}},
       "q.kp 100 4\nq.ki 104 4\nq.kd 108 4\ns.w 200 2\ns.v 202 2\n"});
  rows.push_back(
      {"enumerations, pointers and functions are one line",
       with_bases({die(kTagEnumeration, {name("state"), size(1), type("char")},
                       {die(kTagEnumerator, {name("idle"), {0x1c, kFormData1, num(0)}})}, "enum"),
                   pointer("ptr", "s"), die(kTagSubroutine, {}, {}, "fn"), pointer("fnptr", "fn"),
                   structure("s", "s", 12,
                             {member("state", "enum", 0), member("next", "ptr", 4),
                              member("call", "fnptr", 8)}),
                   variable("s", "s", 0x100)}),
       {{0x100, 12, "s"}},
       "s.state 100 1\ns.next 104 4\ns.call 108 4\n"});
  rows.push_back(
      {"sizes from the place: to the next member, the structure's end, the element's share, "
       "and the address size where nothing gives one",
       with_bases({die(kTagPointer, {type("char")}, {}, "short_ptr"),  // no byte size
                   array("ptrs", "short_ptr", {4}),
                   structure("s", "s", 16,
                             {member("near", "short_ptr", 0), member("after", "char", 2),
                              member("ptrs", "ptrs", 4), member("end", "short_ptr", 12)}),
                   die(kTagStructure, {name("sizeless")},
                       {member("a", "short_ptr", 0), member("b", "short_ptr", 2),
                        member("far", "short_ptr", 9)},
                       "sizeless"),
                   structure("unordered", "unordered", 12,
                             {member("late", "short_ptr", 8), member("early", "short_ptr", 0),
                              member("middle", "short_ptr", 5)}),
                   variable("s", "s", 0x100), variable("top", "sizeless", 0x200),
                   variable("u", "unordered", 0x300)}),
       {{0x100, 16, "s"}, {0x200, 6, "top"}, {0x300, 12, "u"}},
       "s.near 100 2\ns.after 102 1\ns.ptrs[0] 104 2\ns.ptrs[1] 106 2\ns.ptrs[2] 108 2\n"
       "s.ptrs[3] 10a 2\ns.end 10c 4\ntop.a 200 2\ntop.b 202 7\ntop.far 209 4\n"
       "u.late 308 4\nu.early 300 5\nu.middle 305 3\n"});
  const auto named = with_bases(
      {pid, die(kTagVariable, {name("decl"), type("pid"), flag(kAtDeclaration)}, {}, "decl"),
       die(kTagVariable, {{kAtSpecification, kFormRef4, ref("decl")}, location(0x100)}),
       die(kTagVariable,
           {name("abstract"), {kAtLinkageName, kFormString, text("_Z1a")}, type("pid")}, {},
           "abstract"),
       die(kTagVariable, {{kAtAbstractOrigin, kFormRef4, ref("abstract")}, location(0x200)}),
       die(kTagVariable,
           {{kAtMipsLinkageName, kFormString, text("mips")}, type("pid"), location(0x300)}),
       die(kTagVariable, {name("ns_var"), type("pid"), location(0x400)}),
       die(kTagVariable, {name("_under"), type("pid"), location(0x500)}),
       die(kTagVariable, {name("plain"), type("pid"), location(0x600)})});
  rows.push_back(
      {"names: the symbol's name, the linkage names, a declaration's and an origin's",
       named,
       {{0x100, 12, "decl"},
        {0x200, 12, "_Z1a"},
        {0x300, 12, "mips"},
        {0x400, 12, "ns_var"},
        {0x500, 12, "under"},
        {0x600, 12, "_plain"}},
       "decl.kp 100 4\ndecl.ki 104 4\ndecl.kd 108 4\n_Z1a.kp 200 4\n_Z1a.ki 204 4\n"
       "_Z1a.kd 208 4\nmips.kp 300 4\nmips.ki 304 4\nmips.kd 308 4\n"
       "ns_var.kp 400 4\nns_var.ki 404 4\nns_var.kd 408 4\nunder whole\n_plain whole\n"});
  rows.push_back(
      {"names, where the symbol names have a \"_\" more: the listed name or the symbol's",
       named,
       {{0x100, 12, "decl"},
        {0x200, 12, "Z1a"},
        {0x300, 12, "mips"},
        {0x400, 12, "_ns_var"},
        {0x500, 12, "under"},
        {0x600, 12, "_plain"}},
       "decl.kp 100 4\ndecl.ki 104 4\ndecl.kd 108 4\nZ1a.kp 200 4\nZ1a.ki 204 4\n"
       "Z1a.kd 208 4\nmips.kp 300 4\nmips.ki 304 4\nmips.kd 308 4\n_ns_var whole\n"
       "under.kp 500 4\nunder.ki 504 4\nunder.kd 508 4\n_plain whole\n",
       16,
       true});
  rows.push_back(
      {"no entry that describes the symbol: another name, another address, a location list, "
       "two operations, no type",
       with_bases(
           {pid, variable("other", "pid", 0x100), variable("moved", "pid", 0x280),
            die(kTagVariable, {name("list"), type("pid"), {kAtLocation, kFormSecOffset, num(0)}}),
            die(kTagVariable,
                {name("two_ops"),
                 type("pid"),
                 {kAtLocation, kFormExprloc, block(bytes("\x03\x00\x04\x00\x00\x06"))}}),
            die(kTagVariable, {name("untyped"), location(0x500)}),
            die(kTagVariable,
                {name("nowhere"), type("pid"), {kAtLocation, kFormExprloc, block("")}}),
            die(kTagVariable,
                {name("frame"), type("pid"), {kAtLocation, kFormExprloc, block("\x91\x08")}}),
            die(kTagVariable, {name("alt_decl"),
                               type("pid"),
                               location(0x600),
                               {kAtSpecification, kFormGnuRefAlt, num(0x40)}})}),
       {{0x100, 12, "name"},
        {0x200, 12, "moved"},
        {0, 12, "list"},
        {0x400, 12, "two_ops"},
        {0x500, 12, "untyped"},
        {0, 12, "nowhere"},
        {8, 12, "frame"},
        {0x600, 12, "alt_decl"}},
       "name whole\nmoved whole\nlist whole\ntwo_ops whole\nuntyped whole\nnowhere whole\n"
       "frame whole\nalt_decl.kp 600 4\nalt_decl.ki 604 4\nalt_decl.kd 608 4\n"});
  rows.push_back(
      {"the first entry that describes a symbol counts; one entry, several symbols",
       with_bases({pid, variable("twice", "int", 0x100), variable("twice", "pid", 0x100),
                   die(kTagVariable, {name("alias"),
                                      {kAtLinkageName, kFormString, text("other")},
                                      type("pid"),
                                      location(0x200)}),
                   variable("alias", "int", 0x200)}),
       {{0x100, 12, "twice"}, {0x200, 12, "alias"}, {0x200, 12, "other"}, {0x200, 12, "third"}},
       "twice whole\nalias.kp 200 4\nalias.ki 204 4\nalias.kd 208 4\nother.kp 200 4\n"
       "other.ki 204 4\nother.kd 208 4\nthird whole\n"});
  rows.push_back(
      {"a type in a type unit lists the variable whole, wherever the expansion reaches it",
       with_bases(
           {structure(
                "holds", "holds", 8,
                {member("a", "int", 0),
                 die(kTagMember, {name("b"), {kAtType, kFormRefSig8, num(0x1234)}, offset(4)})}),
            die(kTagStructure,
                {name("sig"), flag(kAtDeclaration), {kAtSignature, kFormRefSig8, num(0x99)}}, {},
                "declared_sig"),
            pointer("to_sig", "declared_sig"), array("sig_array", "declared_sig", {100}),
            structure("points", "points", 8, {member("p", "to_sig", 0), member("i", "int", 4)}),
            die(kTagVariable,
                {name("direct"), {kAtType, kFormRefSig8, num(0x1234)}, location(0x100)}),
            variable("member", "holds", 0x200), variable("declared", "declared_sig", 0x300),
            variable("pointer", "points", 0x400), variable("big", "sig_array", 0x500),
            alias(kTagTypedef, "holds_t", "holds"), variable("typedefd", "holds_t", 0x700),
            die(kTagVariable, {name("alt"), {kAtType, kFormGnuRefAlt, num(4)}, location(0x600)})}),
       {{0x100, 8, "direct"},
        {0x200, 8, "member"},
        {0x300, 8, "declared"},
        {0x400, 8, "pointer"},
        {0x500, 8, "big"},
        {0x600, 8, "alt"},
        {0x700, 8, "typedefd"}},
       "direct whole\nmember whole\ndeclared whole\npointer.p 400 4\npointer.i 404 4\n"
       "big whole\nalt whole\ntypedefd whole\n"});
  rows.push_back({"a structure with a static member of its own type, and a pointer to itself",
                  with_bases({pointer("self_ptr", "node"),
                              structure("node", "node", 8,
                                        {die(kTagMember, {name("root"), type("node"),
                                                          flag(kAtExternal), flag(kAtDeclaration)}),
                                         member("next", "self_ptr", 0), member("value", "int", 4)}),
                              variable("n", "node", 0x100)}),
                  {{0x100, 8, "n"}},
                  "n.next 100 4\nn.value 104 4\n"});
  rows.push_back(
      {"entries out of the way: namespaces, functions with variables, siblings",
       with_bases(
           {die(kTagNamespace, {name("ns")},
                {die(kTagSubprogram, {name("f"), {kAtSibling, kFormRef4, ref("after")}},
                     {variable("local", "int", 0x100)}),
                 structure("pair", "pair", 4, {member("a", "short", 0), member("b", "short", 2)}),
                 variable("pair", "pair", 0x200)}),
            die(kTagVariable, {name("after"), type("int"), location(0x300)}, {}, "after")}),
       {{0x200, 4, "pair"}, {0x100, 4, "local"}, {0x300, 4, "after"}},
       "pair.a 200 2\npair.b 202 2\nlocal whole\nafter whole\n"});
  rows.push_back(
      {"addresses up to FFFFFFFF",
       with_bases({structure("s", "s", 4, {member("a", "short", 0), member("b", "short", 2)}),
                   structure("t", "t", 2, {member("x", "char", 0), member("y", "char", 1)}),
                   array("chars", "char", {2}), variable("s", "s", 0xFFFFFFFC),
                   variable("c", "chars", 0xFFFFFFFE), variable("t", "t", 0xFFFFFFFE)}),
       {{0xFFFFFFFC, 4, "s"}, {0xFFFFFFFE, 2, "c"}, {0xFFFFFFFE, 2, "t"}},
       "s.a fffffffc 2\ns.b fffffffe 2\nc[0] fffffffe 1\nc[1] ffffffff 1\nt.x fffffffe 1\n"
       "t.y ffffffff 1\n"});
  rows.push_back(
      {"more member offsets: sdata, data2, a data bit offset of whole bytes; a location list is "
       "no constant",
       with_bases(
           {structure(
                "s", "s", 200,
                {die(kTagMember,
                     {name("zero"), type("char"), {kAtDataMemberLocation, kFormSdata, num(0)}}),
                 die(kTagMember,
                     {name("two"), type("char"), {kAtDataMemberLocation, kFormData2, num(2)}}),
                 die(kTagMember,
                     {name("bits"), type("char"), {kAtDataBitOffset, kFormData1, num(32)}}),
                 die(kTagMember,
                     {name("odd_bits"), type("char"), {kAtDataBitOffset, kFormData1, num(41)}}),
                 die(kTagMember,
                     {name("far"), type("char"), {kAtDataMemberLocation, kFormSdata, num(128)}}),
                 die(kTagMember, {name("negative"),
                                  type("char"),
                                  {kAtDataMemberLocation, kFormSdata, num(uint64_t(-4))}}),
                 die(kTagMember,
                     {name("list"), type("char"), {kAtDataMemberLocation, kFormSecOffset, num(8)}}),
                 die(kTagMember, {name("static_only_external"), type("char"), flag(kAtExternal)})}),
            variable("s", "s", 0x100)}),
       {{0x100, 200, "s"}},
       "s.zero 100 1\ns.two 102 1\ns.bits 104 1\ns.far 180 1\n"});
  rows.push_back(
      {"bounds and sizes that are no constants, other index types, a zero-length member",
       with_bases(
           {die(kTagArray, {type("int")},
                {die(kTagSubrange, {{kAtLowerBound, kFormExprloc, block("\x31")},
                                    {kAtUpperBound, kFormData1, num(3)}})},
                "computed_lower"),
            die(kTagArray, {type("int")}, {die(kTagEnumeration, {size(1)})}, "by_enum"),
            die(kTagArray, {type("char")}, {die(kTagBase, {name("odd child")}), subrange(1)},
                "other_child"),
            array("empty", "int", {0}),
            die(kTagBase, {name("computed"), {kAtByteSize, kFormExprloc, block("\x31")}}, {},
                "computed_size"),
            die(kTagStructure, {name("declared"), flag(kAtDeclaration)}, {member("x", "int", 0)},
                "declared"),
            die(kTagArray, {type("int")}, {die(kTagSubrange, {})}, "inner_open"),
            alias(kTagTypedef, "inner_open_t", "inner_open"),
            array("outer_known", "inner_open_t", {2}),
            structure("s", "s", 32,
                      {member("lower", "computed_lower", 0), member("by_enum", "by_enum", 4),
                       member("other", "other_child", 8), member("empty", "empty", 10),
                       member("computed", "computed_size", 12), member("decl", "declared", 16),
                       member("end", "short", 20), member("open", "outer_known", 24)}),
            variable("s", "s", 0x100)}),
       {{0x100, 32, "s"}},
       "s.lower 100 4\ns.by_enum 104 4\ns.other[0] 108 1\ns.other[1] 109 1\ns.empty 10a 0\n"
       "s.computed 10c 4\ns.decl 110 4\ns.end 114 2\ns.open 118 8\n"});
  rows.push_back(
      {"names in a supplementary file are not known: another name can match, a member is unnamed",
       with_bases(
           {structure(
                "s", "s", 4,
                {member("a", "short", 0),
                 die(kTagMember, {{kAtName, kFormGnuStrpAlt, num(8)}, type("short"), offset(2)})}),
            die(kTagVariable, {{kAtName, kFormGnuStrpAlt, num(4)},
                               {kAtLinkageName, kFormString, text("v")},
                               type("s"),
                               location(0x100)}),
            die(kTagVariable, {{kAtName, kFormStrpSup, num(4)}, type("s"), location(0x200)})}),
       {{0x100, 4, "v"}, {0x200, 4, "w"}},
       "v.a 100 2\nw whole\n"});
  rows.push_back(
      {"implicit constants as offsets, sizes and bounds",
       with_bases({die(kTagArray, {type("char")},
                       {die(kTagSubrange, {{kAtCount, kFormImplicitConst, num(2)}})}, "pair"),
                   die(kTagPointer, {type("char")}, {}, "sizeless"),
                   die(kTagStructure, {name("s"), {kAtByteSize, kFormImplicitConst, num(8)}},
                       {die(kTagMember, {name("a"),
                                         type("pair"),
                                         {kAtDataMemberLocation, kFormImplicitConst, num(0)}}),
                        die(kTagMember, {name("b"),
                                         type("short"),
                                         {kAtDataMemberLocation, kFormImplicitConst, num(4)}}),
                        die(kTagMember, {name("c"),
                                         type("sizeless"),
                                         {kAtDataMemberLocation, kFormImplicitConst, num(6)}})},
                       "s"),
                   variable("s", "s", 0x100)}),
       {{0x100, 16, "s"}},
       "s.a[0] 100 1\ns.a[1] 101 1\ns.b 104 2\ns.c 106 2\n"});
  rows.push_back(
      {"an array without dimensions is whole; a declaration flag of 0 declares nothing",
       with_bases(
           {die(kTagArray, {type("int")}, {}, "no_dims"),
            die(kTagStructure, {name("defined"), size(4), {kAtDeclaration, kFormFlag, num(0)}},
                {member("a", "short", 0), member("b", "short", 2)}, "defined"),
            variable("no_dims", "no_dims", 0x100), variable("defined", "defined", 0x200)}),
       {{0x100, 8, "no_dims"}, {0x200, 4, "defined"}},
       "no_dims whole\ndefined.a 200 2\ndefined.b 202 2\n"});
  rows.push_back({"typedefs with values of no bytes before their type",
                  with_bases({pid,
                              die(kTagTypedef,
                                  {{kAtName, kFormStrp, text("t")},
                                   {kAtUser, kFormImplicitConst, num(5)},
                                   {kAtUser, kFormData1, num(3)},
                                   flag(kAtUser),
                                   type("pid")},
                                  {}, "t"),
                              die(kTagConst, {flag(kAtUser), type("t")}, {}, "ct"),
                              variable("v", "ct", 0x100)}),
                  {{0x100, 12, "v"}},
                  "v.kp 100 4\nv.ki 104 4\nv.kd 108 4\n"});
  rows.push_back(
      {"only variables describe symbols: not a parameter or a member at the address",
       with_bases(
           {structure("s", "s", 4, {member("a", "short", 0), member("b", "short", 2)}),
            die(kTagSubprogram, {name("f")}, {die(0x05, {name("v"), type("s"), location(0x100)})}),
            die(kTagMember, {name("v"), type("s"), location(0x100)}), variable("v", "int", 0x100)}),
       {{0x100, 4, "v"}},
       "v whole\n"});
  return rows;
}

TEST(DwarfReaderTest, Expansions) {
  for (const Good& row : good_rows()) {
    for (const Layout& layout : every_layout()) {
      const Outcome got =
          run(one_unit(layout, row.entries), row.candidates, row.max_elements, row.underscored);
      EXPECT_TRUE(got.ok) << row.what << ", " << describe(layout);
      EXPECT_EQ(row.expected, got.text) << row.what << ", " << describe(layout);
    }
  }
}

// DWARF 2 and 3 read DW_FORM_data4 and data8 as location list offsets in
// DW_AT_data_member_location, DWARF 4 and 5 as constants.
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
  std::vector<Attr> indirect;
  for (const Attr& a : every) {
    if (a.form != kFormImplicitConst) indirect.push_back({a.name, kFormIndirect, a.value, a.form});
  }
  for (const auto& attrs : {every, indirect}) {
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
    DwarfWriter w(layout.big_endian);
    w.unit(layout, {compile_unit(with_bases({structure(
                       "s", "s", 4, {member("a", "short", 0), member("b", "short", 2)})}))});
    if (layout.version == 5) {
      // A type unit with a variable of its own at a candidate's address.
      UnitOptions type_unit;
      type_unit.unit_type = 2;
      w.unit(layout,
             {die(0x41, {}, {base("tu_int", "int", 4), variable("shared", "tu_int", 0x100)})},
             type_unit);
      for (int unit_type : {3, 4, 5}) {  // partial, skeleton and split units hold variables
        UnitOptions split;
        split.unit_type = unit_type;
        Node unit = compile_unit(with_bases(
            {structure("pair", "pair", 2, {member("x", "char", 0), member("y", "char", 1)}),
             variable("split" + std::to_string(unit_type), "pair", 0x400 + unit_type)}));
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
    w.unit(layout,
           {compile_unit(with_bases(
               {structure("s2", "s", 4, {member("a", "short", 0), member("b", "short", 2)})}))},
           same_table);
    Layout wide = layout;
    wide.address_size = 8;
    w.unit(
        wide,
        {compile_unit({die(kTagVariable,
                           {name("wide"), {kAtType, kFormRefAddr, ref("s2")}, location(0x300)})})});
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
  ASSERT_TRUE(expand_members(sections.view(), &candidates.list, candidates.names(), 16, &sink));
  EXPECT_EQ(0u, sink.expanded);
}

// No debug information at all, and no candidates.
TEST(DwarfReaderTest, EmptySectionsAndNoCandidates) {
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
Sections cut_end(Sections s, const Layout& layout, size_t n) {
  s.info.resize(s.info.size() - n);
  Out length(layout.big_endian);
  length.uint(s.info.size() - (layout.dwarf64 ? 12 : 4), layout.dwarf64 ? 8 : 4);
  s.info.replace(layout.dwarf64 ? 4 : 0, length.s.size(), length.s);
  return s;
}

// Entries that end where their unit does, without the null entries that
// would close their parents: the unit's end closes them.
TEST(DwarfReaderTest, EntriesEndingWithTheirUnit) {
  for (const Layout& layout : every_layout()) {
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
    EXPECT_FALSE(run(cut_end(other, layout, 2), {{0x100, 4, "v"}}).ok) << describe(layout);
    // A kept number of one byte, a typedef's type and an empty block where
    // the unit ends; each cut by a byte more.
    const auto pair = [] {
      return structure(
          "s", "s", 4,
          {member("a", "short", 0),
           die(kTagMember,
               {name("b"), type("short"), {kAtDataMemberLocation, kFormData1, num(2)}})});
    };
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
      layout.address_size = address_size;
      // An address with every byte that its size has set.
      const uint32_t address =
          address_size >= 4 ? 0xF1E2D3C4u : 0xF1E2D3C4u & ((1u << 8 * address_size) - 1);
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
  for (int level = 1; level <= 4; ++level) {
    const std::string s = "s" + std::to_string(level);
    const std::string a = "a" + std::to_string(level);
    entries.push_back(structure(s, s, 4, {member("m", last, 0)}));
    entries.push_back(array(a, s, {65535}));
    last = a;
  }
  entries.push_back(array("five", "int", {5}));
  entries.push_back(structure(
      "top", "top", 28, {member("x", last, 0), member("y", last, 4), member("z", "five", 8)}));
  entries.push_back(variable("v", "top", 0x100));
  const Outcome got = run(one_unit(Layout{}, entries), {{0x100, 28, "v"}}, 65535);
  EXPECT_TRUE(got.ok);
  EXPECT_TRUE(got.text == "v whole\n") << got.text.substr(0, 200);
}

// A type reached along many paths is read once: 2^40 paths here.
TEST(DwarfReaderTest, SharedTypesAreReadOnce) {
  auto entries =
      with_bases({structure("s0", "s0", 8, {member("a", "int", 0), member("b", "int", 4)})});
  for (int i = 1; i <= 40; ++i) {
    const std::string s = "s" + std::to_string(i);
    const std::string below = "s" + std::to_string(i - 1);
    entries.push_back(structure(s, s, 8, {member("a", below, 0), member("b", below, 0)}));
  }
  entries.push_back(variable("v", "s40", 0x100));
  entries.push_back(variable("w", "s3", 0x200));
  const Outcome got = run(one_unit(Layout{}, entries), {{0x100, 8, "v"}, {0x200, 8, "w"}});
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(0u, got.text.find("v whole\nw.a.a.a.a 200 4\n")) << got.text.substr(0, 100);
}

// --- The limits ----------------------------------------------------------------

// A variable of |depth| steps: a chain of typedefs to int, behind a
// structure's member, or structures inside structures, or arrays of
// arrays.
std::vector<Node> chain_of_typedefs(int typedefs) {
  std::vector<Node> entries = bases();
  std::string last = "int";
  for (int i = 0; i < typedefs; ++i) {
    const std::string label = "t" + std::to_string(i);
    entries.push_back(alias(kTagTypedef, label, last));
    last = label;
  }
  entries.push_back(variable("v", last, 0x100));
  return entries;
}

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

TEST(DwarfReaderTest, DepthOf64StepsAndNoMore) {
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
         auto entries = nested_structures(levels);
         entries.insert(entries.begin(), structure("empty", "empty", 0, {}));
         // The innermost member is of the empty structure.
         for (Node& e : entries) {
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
  with_structure.pop_back();  // the variable
  auto with_array = with_structure;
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
    for (int steps : {64 - below, 65 - below}) {
      // The entry of "w" first, so that "deep" is known, its depth kept,
      // before the long path meets it; or after, so that the long path
      // walks it.
      for (bool w_first : {true, false}) {
        std::string last;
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
        const Outcome got = run(one_unit(Layout{}, all), {{0x200, 8, "w"}, {0x100, 8, "v"}});
        EXPECT_EQ(steps + below == 64, got.ok)
            << steps << " steps to a type " << below << " deep, w first " << w_first;
      }
    }
  }
}

TEST(DwarfReaderTest, TypesThatContainThemselves) {
  const struct {
    const char* what;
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
      EXPECT_FALSE(run(one_unit(layout, row.entries), {{0x100, 8, "v"}}).ok) << row.what;
    }
  }
}

TEST(DwarfReaderTest, AMillionLinesAndNoMore) {
  // 1000 x 1000 = 1,000,000 lines, and one more with a member beside them;
  // the rows through a typedef, each line an int or an empty structure.
  for (const char* leaf : {"int", "empty"}) {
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
      CandidateList one({{0x1000, 4000000, names[i]}}, false);
      CountingSink sink;
      ASSERT_TRUE(expand_members(sections.view(), &one.list, one.names(), 1000, &sink)) << names[i];
      EXPECT_EQ(i == 1 ? 0u : kMaxMemberLines, sink.lines) << names[i] << " of " << leaf;
      EXPECT_EQ(i == 1 ? 0u : 1u, sink.expanded) << names[i] << " of " << leaf;
    }
    // With M:999 the arrays are whole: one line.
    CandidateList exact({{0x1000, 4000000, "exact"}}, false);
    CountingSink sink;
    ASSERT_TRUE(expand_members(sections.view(), &exact.list, exact.names(), 999, &sink));
    EXPECT_EQ(1u, sink.lines) << leaf;
  }
}

// Unnamed members and bases that give no line cost nothing per instance:
// a million cells of 20,000 of them and one member each list in a moment,
// where walking them for each cell would take minutes.
TEST(DwarfReaderTest, MembersWithoutLinesAreNotWalkedPerInstance) {
  std::vector<Node> cell;
  cell.reserve(20001);
  for (int i = 0; i < 20000; ++i) {
    cell.push_back(i % 2 == 0 ? unnamed("empty", 0)
                              : die(kTagInheritance, {type("empty"), offset(0)}));
  }
  cell.push_back(member("x", "char", 0));
  const auto entries = with_bases(
      {structure("empty", "", 0, {}), structure("cell", "cell", 1, std::move(cell)),
       array("row", "cell", {1000}), structure("line", "line", 1000, {member("r", "row", 0)}),
       array("grid", "line", {1000}), variable("g", "grid", 0x1000)});
  const auto sections = one_unit(Layout{}, entries);
  CandidateList g({{0x1000, 1000000, "g"}}, false);
  CountingSink sink;
  ASSERT_TRUE(expand_members(sections.view(), &g.list, g.names(), 1000, &sink));
  EXPECT_EQ(kMaxMemberLines, sink.lines);
  // The same cells in an array of 3: each its member's line.
  auto few = entries;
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
  for (bool arrays : {false, true}) {
    std::vector<Node> inner(200000, die(kTagEnumerator, {}));
    Node nested = die(kTagStructure, {size(0)}, std::move(inner), "junk");
    std::vector<Node> members;
    for (int k = kDepth; k-- > 0;) {
      const std::string label = "n" + std::to_string(k);
      std::vector<Node> children;
      if (arrays) {
        children.push_back(subrange(0));
      } else {
        children.push_back(member("v", "char", 0));
      }
      children.push_back(std::move(nested));
      nested = die(arrays ? kTagArray : kTagStructure, {arrays ? type("char") : size(1)},
                   std::move(children), label);
      members.push_back(arrays ? member("m", label, 0) : unnamed(label, 0));
    }
    const auto sections = one_unit(
        Layout{}, with_bases({std::move(nested), structure("t", "t", 1, std::move(members)),
                              variable("x", "t", 0x100)}));
    CandidateList x({{0x100, 1, "x"}}, false);
    CountingSink sink;
    ASSERT_TRUE(expand_members(sections.view(), &x.list, x.names(), 1, &sink)) << arrays;
    EXPECT_EQ(uint64_t{kDepth}, sink.lines) << arrays;
  }
}

// Arrays whose element type is one array of many dimensions: each refers
// to those dimensions instead of a copy (10,000 x 10,000 of 16 bytes, 1.6 GB).
std::vector<Node> arrays_of_one_array(int arrays, int dimensions) {
  std::vector<uint64_t> counts(static_cast<size_t>(dimensions), 1);
  counts[0] = 2;
  std::vector<Node> entries = bases();
  entries.push_back(array("inner", "char", counts));
  std::vector<Node> members;
  for (int k = 0; k < arrays; ++k) {
    const std::string label = "a" + std::to_string(k);
    entries.push_back(array(label, "inner", {1}));
    members.push_back(member("m", label, 0));
  }
  entries.push_back(structure("s", "s", 2, std::move(members)));
  entries.push_back(variable("x", "s", 0x1000));
  return entries;
}

TEST(DwarfReaderTest, ArraysShareTheirElementArraysDimensions) {
  std::string whole;
  for (int k = 0; k < 10000; ++k) whole += "x.m 1000 2\n";
  const Outcome big =
      run(one_unit(Layout{}, arrays_of_one_array(10000, 10000)), {{0x1000, 2, "x"}}, 1);
  EXPECT_TRUE(big.ok);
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
  const auto no_number = [](uint32_t attribute) {
    return std::vector<Attr>{{attribute, kFormString, text("1")},
                             {attribute, kFormBlock1, block("\x08")},
                             {attribute, kFormData16, num(1)}};
  };
  for (const Layout& layout : every_layout()) {
    for (uint32_t attribute : {kAtLanguage, kAtStrOffsetsBase, kAtAddrBase, kAtDeclaration,
                               kAtExternal, kAtArtificial}) {
      for (const Attr& value : no_number(attribute)) {
        const bool unit =
            attribute == kAtLanguage || attribute == kAtStrOffsetsBase || attribute == kAtAddrBase;
        std::vector<Attr> flags;
        if (!unit) flags.push_back(value);
        const auto with = [&](std::vector<Attr> attrs) {
          attrs.insert(attrs.end(), flags.begin(), flags.end());
          return attrs;
        };
        std::vector<Attr> s_attrs = {name("s"), size(16)};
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
        DwarfWriter w(layout.big_endian);
        w.unit(layout, {die(kTagCompileUnit, unit_attrs, entries)});
        const Outcome got = run(w.finish(), {{0x100, 16, "s"}});
        EXPECT_TRUE(got.ok) << attribute << " in form " << value.form << ", " << describe(layout);
        EXPECT_EQ("s.a 100 4\ns.b 104 4\ns.c[0] 108 2\ns.c[1] 10a 2\ns.c[2] 10c 2\n", got.text)
            << attribute << " in form " << value.form << ", " << describe(layout);
      }
    }
  }
}

// --- Debug information that cannot be read ----------------------------------------

struct Bad {
  const char* what;
  std::function<Sections(const Layout&)> make;
  std::vector<Candidate> candidates = {{0x100, 4, "v"}};
};

// A file with the variable "v" at 100 of a two-member structure, changed
// by |change| before it is written.
Sections good_file(const Layout& layout,
                   const std::function<void(std::vector<Node>*, UnitOptions*)>& change = nullptr) {
  std::vector<Node> entries =
      with_bases({structure("s", "s", 4, {member("a", "short", 0), member("b", "short", 2)}),
                  variable("v", "s", 0x100)});
  UnitOptions options;
  if (change) change(&entries, &options);
  return one_unit(layout, entries, options);
}

// The same, and a second unit of one entry with |attrs| and no children,
// which ends where the entry does.
Sections and_unit(const Layout& layout, std::vector<Attr> attrs) {
  DwarfWriter w(layout.big_endian);
  w.unit(layout, {compile_unit(with_bases(
                     {structure("s", "s", 4, {member("a", "short", 0), member("b", "short", 2)}),
                      variable("v", "s", 0x100)}))});
  w.unit(layout, {die(kTagBase, std::move(attrs))});
  return w.finish();
}

// Two units, the first's variable of a type that its reference puts at the
// second unit's first entry.
Sections reference_into_next_unit(const Layout& layout) {
  const auto make = [&](uint64_t target) {
    DwarfWriter w(layout.big_endian);
    w.unit(layout,
           {compile_unit({die(kTagVariable,
                              {name("v"), {kAtType, kFormRef4, num(target)}, location(0x100)})})});
    w.unit(layout, {compile_unit(with_bases({}))});
    return w.finish();
  };
  const Sections first = make(0);
  uint64_t unit_length = 0;
  const int size = layout.dwarf64 ? 8 : 4;
  for (int i = 0; i < size; ++i) {
    const auto byte = static_cast<uint8_t>(first.info[(layout.dwarf64 ? 4 : 0) + i]);
    unit_length =
        layout.big_endian ? unit_length << 8 | byte : unit_length | uint64_t{byte} << 8 * i;
  }
  const uint64_t header = (layout.dwarf64 ? 23 : 11) + (layout.version >= 5 ? 1 : 0);
  return make((layout.dwarf64 ? 12 : 4) + unit_length + header);
}

// Two units whose tables overlap: one starts at the other's second entry,
// which the first or the second unit uses.
Sections overlapping_tables(const Layout& layout, bool inner_first) {
  const auto make = [&](int64_t shift) {
    DwarfWriter w(layout.big_endian);
    const std::vector<Node> entries = {compile_unit(with_bases({variable("v", "int", 0x100)}))};
    UnitOptions options;
    options.abbrev_shift = inner_first ? shift : 0;
    w.unit(layout, inner_first ? std::vector<Node>{} : entries, options);
    UnitOptions second;
    second.table = 0;
    second.abbrev_shift = inner_first ? 0 : shift;
    w.unit(layout, inner_first ? entries : std::vector<Node>{}, second);
    return w.finish();
  };
  // The first entry's size: code, tag, children flag, then pairs to 0 0.
  const std::string abbrev = make(0).abbrev;
  size_t at = 3;
  while (abbrev[at] != 0 || abbrev[at + 1] != 0) at += 2;
  return make(static_cast<int64_t>(at + 2));
}

// The same with the bytes of |sections| changed afterwards.
Sections patched(Sections s, const std::function<void(Sections*)>& change) {
  change(&s);
  return s;
}

// The bytes of an abbreviation without children: |code|, |tag|, an
// attribute of each of |forms| (an implicit constant of 5), then 0 0.
std::string abbreviation(uint64_t code, uint32_t tag, const std::vector<uint32_t>& forms) {
  Out out(false);
  out.uleb(code);
  out.uleb(tag);
  out.u8(0);
  for (uint32_t form : forms) {
    out.uleb(kAtUser);
    out.uleb(form);
    if (form == kFormImplicitConst) out.sleb(5);
  }
  out.u8(0);
  out.u8(0);
  return out.s;
}

// Every form that DWARF 2 to 5 and GNU define.
const std::vector<uint32_t> kEveryForm = {
    kFormAddr,      kFormBlock2,        kFormBlock4,   kFormData2,        kFormData4,
    kFormData8,     kFormString,        kFormBlock,    kFormBlock1,       kFormData1,
    kFormFlag,      kFormSdata,         kFormStrp,     kFormUdata,        kFormRefAddr,
    kFormRef1,      kFormRef2,          kFormRef4,     kFormRef8,         kFormRefUdata,
    kFormIndirect,  kFormSecOffset,     kFormExprloc,  kFormFlagPresent,  kFormStrx,
    kFormAddrx,     kFormRefSup4,       kFormStrpSup,  kFormData16,       kFormLineStrp,
    kFormRefSig8,   kFormImplicitConst, kFormLoclistx, kFormRnglistx,     kFormRefSup8,
    kFormStrx1,     kFormStrx2,         kFormStrx3,    kFormStrx4,        kFormAddrx1,
    kFormAddrx2,    kFormAddrx3,        kFormAddrx4,   kFormGnuAddrIndex, kFormGnuStrIndex,
    kFormGnuRefAlt, kFormGnuStrpAlt};

// |s| of one table with |extra| before the 0 that ends it, so that no
// entry uses them.
Sections with_abbreviations(Sections s, const std::string& extra) {
  s.abbrev.insert(s.abbrev.size() - 1, extra);
  return s;
}

// The same with the table's end cut off and |extra| in its place: the
// table ends where the section does, within |extra|.
Sections ending_with(Sections s, const std::string& extra) {
  s.abbrev.back() = extra[0];
  s.abbrev += extra.substr(1);
  return s;
}

// A unit of good_file() and a second unit without entries whose table
// starts at an abbreviation of the first table that no entry uses.
Sections table_at_an_unused_abbreviation(const Layout& layout) {
  const auto make = [&](int64_t shift) {
    DwarfWriter w(layout.big_endian);
    w.unit(layout, {compile_unit(with_bases(
                       {structure("s", "s", 4, {member("a", "short", 0), member("b", "short", 2)}),
                        variable("v", "s", 0x100)}))});
    UnitOptions inside;
    inside.table = 0;
    inside.abbrev_shift = shift;
    w.unit(layout, {}, inside);
    return w.finish();
  };
  const int64_t unused = static_cast<int64_t>(make(0).abbrev.size()) - 1;
  return with_abbreviations(make(unused), abbreviation(1000, kTagBase, {kFormData1}));
}

std::vector<Bad> bad_rows() {
  const auto entry_with = [](const std::vector<Attr>& attrs) {
    return [attrs](std::vector<Node>* e, UnitOptions*) {
      e->back().attrs.insert(e->back().attrs.end(), attrs.begin(), attrs.end());
    };
  };
  const auto raw_entry = [](const std::string& bytes) {
    return [bytes](std::vector<Node>* e, UnitOptions*) {
      Node r;
      r.raw = bytes;
      e->push_back(r);
    };
  };
  std::vector<Bad> rows = {
      {"an abbreviation code that is not defined",
       [=](const Layout& l) { return good_file(l, raw_entry("\x7f")); }},
      {"a large abbreviation code that is not defined",
       [=](const Layout& l) { return good_file(l, raw_entry("\xff\xff\xff\xff\x0f")); }},
      {"a form that is not defined",
       [=](const Layout& l) {
         return good_file(l, entry_with({{kAtUser, 0x2d, raw("")}}));
       }},
      {"a GNU form that is not defined",
       [=](const Layout& l) {
         return good_file(l, entry_with({{kAtUser, 0x1f03, raw("")}}));
       }},
      {"an indirect form that is not defined",
       [=](const Layout& l) {
         return good_file(l, entry_with({{kAtUser, kFormIndirect, raw(""), 0x70}}));
       }},
      {"an indirect implicit constant, whose value cannot be anywhere",
       [=](const Layout& l) {
         return good_file(l, entry_with({{kAtUser, kFormIndirect, num(1), kFormImplicitConst}}));
       }},
      {"a unit longer than the section",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>*, UnitOptions* o) { o->length_shift = 1; });
       }},
      {"a unit length of a reserved value",
       [=](const Layout& l) {
         return patched(good_file(l), [&](Sections* s) {
           s->info.replace(0, 4, l.big_endian ? "\xff\xff\xff\xf0" : "\xf0\xff\xff\xff", 4);
         });
       }},
      {"a unit header cut short",
       [=](const Layout& l) {
         return patched(good_file(l), [](Sections* s) { s->info += std::string("\x03\0\0", 3); });
       }},
      {"a unit that ends inside its header",
       [=](const Layout& l) {
         return patched(good_file(l), [&](Sections* s) {
           std::string tiny = l.big_endian ? std::string("\0\0\0\x03\0\x04\0", 7)
                                           : std::string("\x03\0\0\0\x04\0\0", 7);
           s->info += tiny;
         });
       }},
      {"a version before 2",
       [=](const Layout& l) {
         return patched(good_file(l), [&](Sections* s) {
           s->info[(l.dwarf64 ? 12 : 4) + (l.big_endian ? 1 : 0)] = 1;
         });
       }},
      {"a version after 5",
       [=](const Layout& l) {
         return patched(good_file(l), [&](Sections* s) {
           s->info[(l.dwarf64 ? 12 : 4) + (l.big_endian ? 1 : 0)] = 6;
         });
       }},
      {"an abbreviation offset outside its section",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>*, UnitOptions* o) { o->abbrev_shift = 100000; });
       }},
      {"an address size of 0",
       [=](const Layout& l) {
         return patched(good_file(l), [&](Sections* s) {
           const size_t at = l.version >= 5 ? (l.dwarf64 ? 15 : 7) : (l.dwarf64 ? 22 : 10);
           s->info[at] = 0;
         });
       }},
      {"an address size of 9",
       [=](const Layout& l) {
         return patched(good_file(l), [&](Sections* s) {
           const size_t at = l.version >= 5 ? (l.dwarf64 ? 15 : 7) : (l.dwarf64 ? 22 : 10);
           s->info[at] = 9;
         });
       }},
      {"an attribute that runs past its unit",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           Node last = die(kTagBase, {{kAtUser, kFormData8, raw("1234")}});
           e->push_back(last);
         });
       }},
      {"a block longer than its unit",
       [=](const Layout& l) {
         return good_file(l, entry_with({{kAtUser, kFormBlock2, raw(std::string("\x7f\x7f", 2))}}));
       }},
      {"an inline string without its end, where its unit ends",
       [=](const Layout& l) {
         return and_unit(l, {{kAtUser, kFormString, raw("\x01")}});
       }},
      {"a unit that ends inside an abbreviation code",
       [=](const Layout& l) {
         DwarfWriter w(l.big_endian);
         w.unit(l, {compile_unit(with_bases({variable("v", "int", 0x100)}))});
         Node cut;
         cut.raw = "\x81";
         w.unit(l, {cut});
         return w.finish();
       }},
      {"an abbreviation code cut by its unit's end, after the unit's entry",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>*, UnitOptions* o) { o->trailer = "\x81"; });
       }},
      {"a value that crosses its unit's end, after one of variable size",
       [=](const Layout& l) {
         return and_unit(l, {name("x"), {kAtUser, kFormData8, raw("12")}});
       }},
      {"a unit of one byte at the section's end",
       [=](const Layout& l) {
         return patched(good_file(l), [&](Sections* s) {
           Out unit(l.big_endian);
           unit.uint(1, 4);
           unit.u8(5);
           s->info += unit.s;
         });
       }},
      {"a reference to the last byte of its unit's header",
       [=](const Layout& l) {
         const uint64_t header = (l.dwarf64 ? 23 : 11) + (l.version >= 5 ? 1 : 0);
         return good_file(l, [=](std::vector<Node>* e, UnitOptions*) {
           e->back().attrs[1] = {kAtType, kFormRef4, num(header - 1)};
         });
       }},
      {"a section reference to the last byte of a unit's header",
       [=](const Layout& l) {
         const uint64_t header = (l.dwarf64 ? 23 : 11) + (l.version >= 5 ? 1 : 0);
         return good_file(l, [=](std::vector<Node>* e, UnitOptions*) {
           e->back().attrs[1] = {kAtType, kFormRefAddr, num(header - 1)};
         });
       }},
      {"a reference into the next unit",
       [=](const Layout& l) { return reference_into_next_unit(l); }},
      {"a 64-bit unit length cut short",
       [=](const Layout& l) {
         return patched(good_file(l),
                        [](Sections* s) { s->info += bytes("\xff\xff\xff\xff\0\0\0"); });
       }},
      {"a variable's values that are stepped over, cut by its unit's end",
       [=](const Layout& l) {
         auto entries = with_bases(
             {structure("s", "s", 4, {member("a", "short", 0), member("b", "short", 2)}),
              die(kTagVariable,
                  {name("v"), type("s"), location(0x100), {kAtUser, kFormData4, num(7)}})});
         return cut_end(one_unit(l, entries), l, 3);
       }},
      {"a variable's location of 16 bytes, cut by its unit's end",
       [=](const Layout& l) {
         auto entries = with_bases(
             {die(kTagVariable, {name("v"), type("int"), {kAtLocation, kFormData16, num(1)}})});
         return cut_end(one_unit(l, entries), l, 9);
       }},
      {"a signed LEB128 number that runs past its unit",
       [=](const Layout& l) {
         return and_unit(l, {{kAtUser, kFormSdata, raw("\x80\x80")}});
       }},
      {"a DWARF 5 skeleton unit whose header is cut short",
       [=](const Layout& l) {
         return patched(good_file(l), [&](Sections* s) {
           Out unit(l.big_endian);
           unit.uint(11, 4);  // version, type, address size, abbreviation offset, 3 bytes
           unit.uint(5, 2);
           unit.u8(4);
           unit.u8(4);
           unit.uint(0, 4);
           unit.uint(0, 3);
           s->info += unit.s;
         });
       }},
      {"a typedef whose type is no reference",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           e->push_back(die(kTagTypedef, {name("t"), {kAtType, kFormData4, num(0)}}, {}, "t"));
           e->push_back(variable("w", "t", 0x200));
         });
       },
       {{0x200, 4, "w"}}},
      {"a member of an unnamed member past FFFFFFFF",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           e->push_back(structure("outer", "outer", 8, {member("x", "char", 0), unnamed("s", 6)}));
           e->push_back(variable("far", "outer", 0xFFFFFFF8));
         });
       },
       {{0xFFFFFFF8, 8, "far"}}},
      {"a member offset of more than 64 bits",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           e->at(e->size() - 2).children[1].attrs[2] = {
               kAtDataMemberLocation, kFormUdata,
               raw(bytes("\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01"))};
         });
       }},
      {"a member offset of 65 bits in ten bytes",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           e->at(e->size() - 2).children[1].attrs[2] = {
               kAtDataMemberLocation, kFormUdata,
               raw(bytes("\x80\x80\x80\x80\x80\x80\x80\x80\x80\x02"))};
         });
       }},
      {"a block's length cut by its unit's end",
       [=](const Layout& l) {
         return and_unit(l, {{kAtUser, kFormBlock2, raw("\x01")}});
       }},
      {"a table starting inside another, at an entry's start",
       [=](const Layout& l) { return overlapping_tables(l, false); }},
      {"a table that runs into another one's start",
       [=](const Layout& l) { return overlapping_tables(l, true); }},
      {"a LEB128 number that runs past its unit",
       [=](const Layout& l) {
         return and_unit(l, {{kAtUser, kFormUdata, raw("\x80\x80")}});
       }},
      {"a reference past its unit",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           e->back().attrs[1] = {kAtType, kFormRef4, num(100000)};
         });
       }},
      {"a reference to its unit's end, from a variable that no candidate is named by",
       [=](const Layout& l) {
         const auto make = [&](uint64_t target) {
           return good_file(l, [=](std::vector<Node>* e, UnitOptions*) {
             e->insert(e->begin(),
                       die(kTagVariable,
                           {name("w"), {kAtType, kFormRef4, num(target)}, location(0x100)}));
           });
         };
         return make(make(0).info.size());  // the unit is all of the section
       }},
      {"a reference into its unit's header",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           e->back().attrs[1] = {kAtType, kFormRef1, num(1)};
         });
       }},
      {"a reference to a null entry",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           Node end;
           end.raw = std::string(1, '\0');
           end.label = "null";
           e->push_back(end);
           e->at(e->size() - 2).attrs[1] = type("null");
         });
       }},
      {"a section reference outside the section",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           e->back().attrs[1] = {kAtType, kFormRefAddr, num(0x7fffffff)};
         });
       }},
      {"a section reference into a unit header",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           e->back().attrs[1] = {kAtType, kFormRefAddr, num(2)};
         });
       }},
      {"a type that is no reference",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           e->back().attrs[1] = {kAtType, kFormData4, num(20)};
         });
       }},
      {"an array's element type that is no reference",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           Node a = array("a", "int", {4});
           a.attrs[0] = {kAtType, kFormData4, num(20)};
           e->push_back(a);
           e->push_back(variable("w", "a", 0x200));
         });
       },
       {{0x200, 16, "w"}}},
      {"a member's type that is no reference",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           e->at(e->size() - 2).children[0].attrs[1] = {kAtType, kFormData4, num(20)};
         });
       }},
      {"a specification that refers to itself",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           e->back().label = "self";
           e->back().attrs.push_back({kAtSpecification, kFormRef4, ref("self")});
         });
       }},
      {"a name outside .debug_str",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           e->back().attrs[0] = {kAtName, kFormStrp, num(100000)};
         });
       }},
      {"a name in .debug_str without its end",
       [=](const Layout& l) {
         return patched(good_file(l,
                                  [](std::vector<Node>* e, UnitOptions*) {
                                    e->back().attrs[0] = {kAtName, kFormStrp, text("v")};
                                  }),
                        [](Sections* s) { s->str.pop_back(); });
       }},
      {"a name that is no string",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           e->back().attrs[0] = {kAtName, kFormData4, num(0)};
         });
       }},
      {"a member's name outside .debug_line_str",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           e->at(e->size() - 2).children[0].attrs[0] = {kAtName, kFormLineStrp, num(1000)};
         });
       }},
      {"a string index outside .debug_str_offsets",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           e->back().attrs[0] = {kAtName, kFormStrx, num(1000)};
         });
       }},
      {"a string offsets base outside its section",
       [=](const Layout& l) {
         DwarfWriter w(l.big_endian);
         w.unit(l,
                {compile_unit(with_bases({die(kTagVariable, {{kAtName, kFormGnuStrIndex, text("v")},
                                                             type("int"),
                                                             location(0x100)})}),
                              {{kAtStrOffsetsBase, kFormSecOffset, num(1000000)}})});
         return w.finish();
       }},
      {"an address index outside .debug_addr",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions* o) {
           o->addresses = {0x100};
           e->back().attrs[3] = {kAtLocation, kFormExprloc, block("\xa1\x05")};
         });
       }},
      {"an address base outside its section",
       [=](const Layout& l) {
         DwarfWriter w(l.big_endian);
         w.unit(l, {compile_unit(with_bases({die(kTagVariable, {name("v"),
                                                                type("int"),
                                                                {kAtLocation, kFormExprloc,
                                                                 block(bytes("\xfb\x00"))}})}),
                                 {{kAtGnuAddrBase, kFormSecOffset, num(1000000)}})});
         return w.finish();
       }},
      {"an address index that runs off its expression",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           e->back().attrs[3] = {kAtLocation, kFormExprloc, block("\xa1\x85")};
         });
       }},
      {"an address past FFFFFFFF",
       [=](const Layout& l) {
         Layout wide = l;
         wide.address_size = 8;
         return good_file(wide, [](std::vector<Node>* e, UnitOptions*) {
           e->push_back(variable("far", "int", 0x100000100));
         });
       }},
      {"a member past FFFFFFFF",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           e->back().attrs[3] = location(0xFFFFFFFE);
         });
       },
       {{0xFFFFFFFE, 4, "v"}}},
      {"a member offset past FFFFFFFF",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           e->at(e->size() - 2).children[1].attrs[2] = offset(uint64_t(1) << 40);
         });
       }},
      {"an element past FFFFFFFF",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           e->push_back(array("a", "int", {4}));
           e->push_back(variable("far", "a", 0xFFFFFFF8));
         });
       },
       {{0xFFFFFFF8, 16, "far"}}},
      {"abbreviation tables that overlap",
       [=](const Layout& l) {
         DwarfWriter w(l.big_endian);
         w.unit(l, {compile_unit(with_bases({variable("v", "int", 0x100)}))});
         UnitOptions inside;
         inside.table = 0;
         inside.abbrev_shift = 1;  // into the first table's first entry
         w.unit(l, {}, inside);
         return w.finish();
       }},
      {"an abbreviation that no entry uses, of a form that is not defined",
       [=](const Layout& l) {
         return with_abbreviations(good_file(l), abbreviation(1000, kTagBase, {kFormData1, 0x2d}));
       }},
      {"an abbreviation that no entry uses, cut by the section's end",
       [=](const Layout& l) {
         const std::string whole = abbreviation(1000, kTagBase, {kFormData1, kFormData2});
         return ending_with(good_file(l), whole.substr(0, whole.size() - 3));
       }},
      {"an abbreviation that no entry uses, its implicit constant cut by the section's end",
       [=](const Layout& l) {
         const std::string whole = abbreviation(1000, kTagBase, {kFormImplicitConst});
         return ending_with(good_file(l), whole.substr(0, whole.size() - 3) + "\x80");
       }},
      {"an abbreviation that no entry uses, without its children flag",
       [=](const Layout& l) { return ending_with(good_file(l), "\xe8\x07\x24"); }},
      {"a table starting at an abbreviation of another that no entry uses",
       table_at_an_unused_abbreviation},
      {"an abbreviation table cut short",
       [=](const Layout& l) {
         return patched(good_file(l), [](Sections* s) { s->abbrev.resize(s->abbrev.size() - 3); });
       }},
  };
  return rows;
}

TEST(DwarfReaderTest, DebugInformationThatCannotBeRead) {
  for (const Bad& row : bad_rows()) {
    for (const Layout& layout : every_layout()) {
      const Sections sections = row.make(layout);
      EXPECT_FALSE(run(sections, row.candidates).ok) << row.what << ", " << describe(layout);
    }
  }
  // The unchanged file reads.
  for (const Layout& layout : every_layout()) {
    EXPECT_EQ("v.a 100 2\nv.b 102 2\n", run(good_file(layout), {{0x100, 4, "v"}}).text);
  }
}

// Abbreviations that no entry uses, however many and of whatever forms,
// and later definitions of codes that entries use, change nothing. (The
// reader compiles an abbreviation only when an entry uses it; the rows of
// DebugInformationThatCannotBeRead hold it to refusing a table that
// cannot be read all the same.)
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

// --- Values, bounds and state at their edges ---------------------------------

struct Edge {
  const char* what;
  std::vector<Node> entries;  // in one compile unit, after the base types
  std::vector<Candidate> candidates;
  const char* expected;  // nullptr: the file is refused
};

std::vector<Edge> edge_rows() {
  const auto s2 = structure("s", "s", 4, {member("a", "short", 0), member("b", "short", 2)});
  std::vector<Edge> rows;
  for (uint32_t form : {kFormRef1, kFormRef2, kFormRef4, kFormRef8, kFormRefUdata, kFormRefAddr}) {
    rows.push_back({"a typedef's type in each form of reference",
                    {s2, die(kTagTypedef, {name("t"), {kAtType, form, ref("s")}}, {}, "t"),
                     variable("v", "t", 0x100)},
                    {{0x100, 4, "v"}},
                    "v.a 100 2\nv.b 102 2\n"});
  }
  rows.push_back({"a variable without a location after one with it at the candidate's address",
                  {s2, variable("a", "int", 0x100), die(kTagVariable, {name("b"), type("s")})},
                  {{0x100, 4, "a"}, {0x100, 4, "b"}},
                  "a whole\nb whole\n"});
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
  rows.push_back(
      {"a negative byte size and a negative count",
       {die(kTagBase, {name("odd"), {kAtByteSize, kFormSdata, num(uint64_t(-1))}}, {}, "odd"),
        die(kTagArray, {type("char")},
            {die(kTagSubrange, {{kAtCount, kFormSdata, num(uint64_t(-1))}})}, "neg"),
        structure("t", "t", 8, {member("o", "odd", 0), member("n", "neg", 4)}),
        variable("v", "t", 0x100)},
       {{0x100, 8, "v"}},
       "v.o 100 4\nv.n 104 4\n"});
  rows.push_back({"a dimension of one element: its upper bound its lower bound",
                  {die(kTagArray, {type("int")},
                       {die(kTagSubrange, {{kAtLowerBound, kFormData1, num(5)},
                                           {kAtUpperBound, kFormData1, num(5)}})},
                       "one"),
                   variable("v", "one", 0x100)},
                  {{0x100, 4, "v"}},
                  "v[5] 100 4\n"});
  rows.push_back({"a line of more than FFFFFFFF bytes shows FFFFFFFF",
                  {die(kTagBase, {name("huge"), {kAtByteSize, kFormData8, num(uint64_t{1} << 32)}},
                       {}, "huge"),
                   structure("t", "t", 8, {member("a", "int", 0), member("h", "huge", 4)}),
                   variable("v", "t", 0x100)},
                  {{0x100, 8, "v"}},
                  "v.a 100 4\nv.h 104 4294967295\n"});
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
  rows.push_back(
      {"the symbol's size as the place at the top",
       {die(kTagPointer, {type("char")}, {}, "p"),
        die(kTagStructure, {name("t")}, {member("a", "short", 0), member("b", "p", 2)}, "t"),
        variable("v", "t", 0x100)},
       {{0x100, 7, "v"}},
       "v.a 100 2\nv.b 102 5\n"});
  rows.push_back({"an array whose element type is in a type unit",
                  {die(kTagArray, {{kAtType, kFormRefSig8, num(0x1234)}}, {subrange(1)}, "a"),
                   structure("t", "t", 8, {member("x", "int", 0), member("a", "a", 4)}),
                   variable("v", "a", 0x100), variable("w", "t", 0x200)},
                  {{0x100, 8, "v"}, {0x200, 8, "w"}},
                  "v whole\nw whole\n"});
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
  rows.push_back(
      {"a variant part's members as a union's",
       {structure("r", "r", 8,
                  {member("k", "char", 0), die(kTagVariantPart, {},
                                               {die(kTagVariant, {}, {member("a", "int", 4)}),
                                                die(kTagVariant, {}, {member("b", "char", 4)})})}),
        variable("v", "r", 0x100)},
       {{0x100, 8, "v"}},
       "v.k 100 1\nv.a 104 4\nv.b 104 1\n"});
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
        Sections s = one_unit(
            layout, with_bases({die(kTagTypedef, {name("t"), {kAtType, form, num(0)}}, {}, "t"),
                                variable("v", "t", 0x100)}));
        // The unit's length, as its reference: one past its last byte.
        Entries probe(s.view(), false);
        EXPECT_TRUE(probe.read_units());
        const Unit& unit = probe.units()[0];
        (void)shift;
        return std::make_pair(s, uint64_t{unit.end - unit.start});
      };
      auto [s, length] = make(0);
      // Patch the typedef's reference: it follows its inline name "t".
      const size_t at = s.info.find(std::string("t\0", 2)) + 2;
      Out patch(layout.big_endian);
      const int size = form == kFormRef1 ? 1 : form == kFormRef2 ? 2 : form == kFormRef8 ? 8 : 4;
      if (form == kFormRefUdata) {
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
    Node outer = structure("a", "a", 8, {member("x", "int", 0), open_ended});
    w.unit(layout, {compile_unit(with_bases({outer, variable("v", "a", 0x100)}))});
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
    const Node s =
        structure("s", "s", 4,
                  {die(kTagMember, {name("a"), {kAtType, kFormRefAddr, ref("short")}, offset(0)}),
                   die(kTagMember, {name("b"), {kAtType, kFormRefAddr, ref("short")}, offset(2)})});
    w.unit(two, {compile_unit(with_bases({s, variable("v", "s", 0x100)}))});
    UnitOptions shared;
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
    char expected[64];
    std::snprintf(expected, sizeof(expected), "v.x 100 1\nv.a[0] 104 %u\nv.a[1] %x %u\n",
                  address_size, 0x104 + address_size, address_size);
    EXPECT_EQ(expected, got.text) << int{address_size};
  }
}

}  // namespace
}  // namespace varloom
