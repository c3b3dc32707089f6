/*
 * Checks the normal expansion of variables into member lines against a table of entries,
 * candidates and expected text. good_rows builds the table, and the first test writes each row in
 * every layout and compares what run returns, so byte order, version and sizes must not change the
 * result. A second test looks at the order of the lines alone, with a sink of its own, and holds
 * expand_members and expand_members_plainly to the same answer.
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

// --- Expansions --------------------------------------------------------------

struct Good {
  const char* what;
  std::vector<Node> entries;  // in one compile unit
  std::vector<Candidate> candidates;
  // A line is the name, the address in hexadecimal and the size in decimal. "whole" stands for a
  // candidate that got no member lines, which is a normal result and no failure. The candidates
  // come in the order of the row.
  const char* expected;
  // The M of the row titles: the most elements an array may have and still be listed one by one.
  // It stands before the flag below, so a row that sets the flag has to give this number too.
  uint32_t max_elements = 16;
  bool underscored = false;  // symbol names: "_" and the listed names
};

std::vector<Good> good_rows() {
  // Shared by many rows: three ints in 12 bytes, so that an expanded variable shows kp, ki and kd
  // at +0, +4 and +8.
  const auto pid = structure(
      "pid", "pid", 12, {member("kp", "int", 0), member("ki", "int", 4), member("kd", "int", 8)});
  std::vector<Good> rows;
  // A variable of a base type has no parts, so there is nothing to put in place of its own line.
  rows.push_back({"a scalar is listed whole",
                  with_bases({variable("count", "int", 0x1000)}),
                  {{0x1000, 4, "count"}},
                  "count whole\n"});
  // Offsets add up along the path: kd is at 2000 + 4 + 8 = 200c. The unused byte at offset 3
  // between state and pid gets no line, and state stays at the size of its type.
  rows.push_back({"members in order, nested structures",
                  with_bases({pid,
                              structure("motor", "motor", 20,
                                        {member("speed", "short", 0), member("state", "char", 2),
                                         member("pid", "pid", 4), member("spare", "char", 16)}),
                              variable("motor", "motor", 0x2000)}),
                  {{0x2000, 20, "motor"}},
                  "motor.speed 2000 2\nmotor.state 2002 1\nmotor.pid.kp 2004 4\n"
                  "motor.pid.ki 2008 4\nmotor.pid.kd 200c 4\nmotor.spare 2010 1\n"});
  // The last member has no location at all, as is usual in unions. That counts as offset 0 and
  // does not leave the member out.
  rows.push_back({"a union's members share its address",
                  with_bases({structure("value", "value", 4,
                                        {member("word", "int", 0), member("half", "short", 0),
                                         die(kTagMember, {name("byte"), type("char")})},
                                        kTagUnion),
                              variable("v", "value", 0x3000)}),
                  {{0x3000, 4, "v"}},
                  "v.word 3000 4\nv.half 3000 2\nv.byte 3000 1\n"});
  // The members of an unnamed structure move up to the name of the one that holds it, with its
  // offset added: raw is at 100 + 4. It works through a typedef as well, whose name either_t does
  // not appear.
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
  // What leaves a member out is its bit size, in either way of giving the position. The member
  // after them keeps its own offset, 6, and is not affected.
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
  // A named member without parts to list still gets a line of its own, and an unnamed one has no
  // name to put on it, so it gets none. The declared structure has no size; its line takes what is
  // left of the holder, 12 - 8 = 4.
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
  // Only "count" takes up room the user has named. The member below the method belongs to the
  // method's subtree and must not be gathered with the structure's own, even though it has an
  // offset.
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
  // The virtual base is the second one of type "base". Its place is given by an expression of
  // several operations, not by a constant offset, so value and flags appear once, from the base at
  // 0. The empty base has a size of 1 but no members and gives no line.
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
  // The operand alone is the offset; c has its 8 written in two bytes and is still at 108. Another
  // operation, or a second one behind the first, gives no constant, and those members are left
  // out. Blocks with a zero byte go through bytes(), since a literal turned into a string ends at
  // its first zero.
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
  // The last index moves fastest: two[1][2] is element 1 x 3 + 2 = 5, at 200 + 5 x 4 = 214. An
  // array of a typedef of an array must come out just like one array of two dimensions, with the
  // indices of both in a row.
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
  // The lower bound changes the index in the name, not where the elements begin: l[-1][5] is the
  // first byte. The bounds -1 to 1 make 3 elements and the count makes 2, so l[1][5] is number 2 x
  // 2 = 4, at 204. An upper bound below the lower one gives no usable count. The last array shows
  // that indices need 64 bits.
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
  // The product of all dimensions is what counts: the grid has 4 and 5, both small, but 20
  // elements in all and stays whole. So does an array with no elements or with a bound that is no
  // constant. One unknown dimension is enough, even if it belongs to the inner array behind a
  // typedef.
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
  // The 0 at the end is the row's M. It stops the elements but not the members: "a" becomes one
  // line of 2 bytes, and the bare array "t" has nothing left to list.
  rows.push_back(
      {"M:0 keeps arrays whole and still lists members",
       with_bases({array("two", "char", {2}),
                   structure("s", "s", 4, {member("a", "two", 0), member("b", "short", 2)}),
                   variable("s", "s", 0x100), variable("t", "two", 0x200)}),
       {{0x100, 4, "s"}, {0x200, 2, "t"}},
       "s.a 100 2\ns.b 102 2\nt whole\n",
       0});
  // The array at the end has no bound, so it is one line with the room up to the structure's end:
  // 4 - 4 = 0. The symbol is 12 bytes long, but the structure's own size goes first. The name
  // "channel" of the element type does not appear in the lines.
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
  // "q" reaches the structure through five entries in a row, and none of them leaves a mark in the
  // names. A qualifier without a type is a qualified void: it has no size, so v takes the 2 bytes
  // to the end of the structure.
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
  // A pointer is not followed, which also keeps the structure that points to itself from going
  // round in a ring. The enumerators below the enumeration are values and not members, so they add
  // nothing.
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
  // Pointers without a size show each source in turn. In "s", near ends at the next member, 2 - 0,
  // and each of the 4 ptrs has a share of (12 - 4) / 4 = 2. In "top", far lies at 9, beyond the
  // symbol's 6 bytes, and falls back to the address size. In "u" the next member is the next by
  // offset, not by order: middle has 8 - 5 = 3.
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
  // Used by the two rows below with different candidates, so that the same entries are matched
  // with and without the extra "_". The first and the third entry pair up, and so do the two with
  // the abstract origin: the one has name and type, the other the location.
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
  // A match needs the same characters. "_under" does not match the symbol "under", nor "plain" the
  // symbol "_plain", though the addresses agree. The variable with only a linkage name matches by
  // that alone.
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
  // The symbol's name is "_" and the listed name. Listed as "Z1a" the symbol is "_Z1a", which the
  // linkage name matches, and "under" now matches "_under". For "_ns_var" the two choices are
  // "_ns_var" and "__ns_var", and the entry has neither. The lines keep the listed name.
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
  // Several candidates are placed where a careless reading would find them: "list" and "nowhere"
  // at 0, as if an offset or an empty expression were an address, and "frame" at 8, the operand of
  // its operation. The last one is expanded, because an entry with its own name, type and location
  // does not need the reference it cannot follow.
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
  // "twice" is an int first, so the later entry with a structure at the same place is not used.
  // The entry with two names serves two candidates; the plain int called "alias" comes too late.
  // "third" has the right address but no entry with its name.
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
  // Reaching such a type spoils the whole variable: "member" does not even list its int a. Being
  // pointed to is not being reached, so "pointer" is expanded as usual. "big" has 100 elements and
  // would be whole in any case.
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
  // The static member is dropped before its type is looked into. If it were followed, this common
  // pattern would be taken for a type that contains itself, and the input would be refused.
  rows.push_back({"a structure with a static member of its own type, and a pointer to itself",
                  with_bases({pointer("self_ptr", "node"),
                              structure("node", "node", 8,
                                        {die(kTagMember, {name("root"), type("node"),
                                                          flag(kAtExternal), flag(kAtDeclaration)}),
                                         member("next", "self_ptr", 0), member("value", "int", 4)}),
                              variable("n", "node", 0x100)}),
                  {{0x100, 8, "n"}},
                  "n.next 100 4\nn.value 104 4\n"});
  // The sibling reference of "f" leads to "after", past the rest of the namespace. Lines are still
  // expected for the pair in between, so the search for variables cannot jump by that reference.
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
  // The last bytes of these variables are at FFFFFFFF. The end of each is one more, which no
  // longer fits in 32 bits, so a check of the end done in 32 bits would see 0 and turn them away.
  rows.push_back(
      {"addresses up to FFFFFFFF",
       with_bases({structure("s", "s", 4, {member("a", "short", 0), member("b", "short", 2)}),
                   structure("t", "t", 2, {member("x", "char", 0), member("y", "char", 1)}),
                   array("chars", "char", {2}), variable("s", "s", 0xFFFFFFFC),
                   variable("c", "chars", 0xFFFFFFFE), variable("t", "t", 0xFFFFFFFE)}),
       {{0xFFFFFFFC, 4, "s"}, {0xFFFFFFFE, 2, "c"}, {0xFFFFFFFE, 2, "t"}},
       "s.a fffffffc 2\ns.b fffffffe 2\nc[0] fffffffe 1\nc[1] ffffffff 1\nt.x fffffffe 1\n"
       "t.y ffffffff 1\n"});
  // A bit offset counts without a bit size if it is a multiple of 8: 32 bits are byte 4, while 41
  // is no whole byte and that member is left out. So are a negative offset and a location list.
  // With 128, far is at 180, which shows that the signed form is read beyond one byte.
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
  // Each member whose bounds or size are unknown is one line with the room to the next member: 4
  // bytes for lower, by_enum, computed and decl, and 32 - 24 = 8 for open. The declared structure
  // is not opened, although it has a member. A child that is no dimension is passed over, so
  // "other" has the 2 elements of its subrange.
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
  // The first variable matches by its linkage name, which can be read, although its other name
  // cannot. The second has only an unreadable name, so "w" stays whole. The second member is a
  // short with no known name and gives no line.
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
  // Such a value is stored with the abbreviation and not with the entry, so it has to be picked up
  // from there. The structure's size of 8 shows in c: 8 - 6 = 2 bytes. With the symbol's 16 it
  // would be 10.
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
  // What counts is the flag's value, not that the attribute is there: with 0 the structure is
  // defined and its members are listed. Without a dimension there is no number of elements, so the
  // array cannot be taken apart.
  rows.push_back(
      {"an array without dimensions is whole; a declaration flag of 0 declares nothing",
       with_bases(
           {die(kTagArray, {type("int")}, {}, "no_dims"),
            die(kTagStructure, {name("defined"), size(4), {kAtDeclaration, kFormFlag, num(0)}},
                {member("a", "short", 0), member("b", "short", 2)}, "defined"),
            variable("no_dims", "no_dims", 0x100), variable("defined", "defined", 0x200)}),
       {{0x100, 8, "no_dims"}, {0x200, 4, "defined"}},
       "no_dims whole\ndefined.a 200 2\ndefined.b 202 2\n"});
  // An implicit constant takes up no byte in the entry, but the data1 value behind it takes one.
  // If the reader miscounted either, it would look for the type reference in the wrong place.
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
  // The parameter and the stray member have the right name, the right address and a type with
  // members. If either were taken for the variable, v.a and v.b would be listed; the int that
  // comes last is the one to use.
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
      // The row's entries already contain the base types, so they are passed on as they are. Flag
      // and text are both checked, because a run that fails could still have text to show.
      const Outcome got =
          run(one_unit(layout, row.entries), row.candidates, row.max_elements, row.underscored);
      EXPECT_TRUE(got.ok) << row.what << ", " << describe(layout);
      EXPECT_EQ(row.expected, got.text) << row.what << ", " << describe(layout);
    }
  }
}

// DWARF 2 and 3 read DW_FORM_data4 and data8 as location list offsets in
// DW_AT_data_member_location, DWARF 4 and 5 as constants.

// The sink has the candidates' lines in the candidates' order, whatever
// the order of the entries that describe them: by address, then name.
TEST(DwarfReaderTest, LinesInTheCandidatesOrder) {
  const auto pair =
      structure("pair", "pair", 4, {member("a", "short", 0), member("b", "short", 2)});
  // The entries stand neither by address nor by name, and y and w share 0x100, so a sink that
  // received lines in the order of the entries would show it.
  const Sections s = one_unit(
      Layout{}, with_bases({pair, variable("z", "pair", 0x300), variable("y", "pair", 0x100),
                            variable("x", "pair", 0x200), variable("w", "pair", 0x100)}));
  // Keeps the candidate's index and the name of each line in the order of the calls. Address, size
  // and kind are ignored, since the table above already covers the values.
  class Order : public MemberSink {
   public:
    void member(size_t index, uint32_t, uint32_t, std::string_view name, ValueKind) override {
      // The name is copied into the text at once, so nothing depends on what the view points to
      // after the call has returned.
      text += std::to_string(index) + " " + std::string(name) + "\n";
    }
    std::string text;
  };
  // Both functions have to give the same order, so they share one expected text, and the flag in
  // the message tells which of them failed.
  for (bool plain : {false, true}) {
    // Made anew in each round because the functions get a pointer through which they can change
    // it. The candidates are given in yet another order than the entries.
    CandidateList list({{0x300, 4, "z"}, {0x200, 4, "x"}, {0x100, 4, "y"}, {0x100, 4, "w"}}, false);
    Order sink;
    // Has a name so that it lives until the end of the round: the view handed to the functions is
    // part of it.
    const ExactCopies copies(s);
    const MemberOptions options(16);
    ASSERT_TRUE(plain
                    ? expand_members_plainly(copies.view, &list.list, list.names(), options, &sink)
                    : expand_members(copies.view, &list.list, list.names(), options, &sink));
    // The index is the place after ordering by address, then by name: w comes before y at 0x100
    // and gets 0, though it was given last. All lines of one candidate stand together, with its
    // members in their own order.
    EXPECT_EQ("0 w.a\n0 w.b\n1 y.a\n1 y.b\n2 x.a\n2 x.b\n3 z.a\n3 z.b\n", sink.text) << plain;
  }
}

}  // namespace
}  // namespace varloom
