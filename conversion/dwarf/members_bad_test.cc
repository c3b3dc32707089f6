/*
 * Builds small DWARF files that each break one rule of the format and checks that reading them
 * reports failure instead of giving lines or a partial result as success. A row holds a maker of
 * sections and the candidates to look for. The test calls the maker once for each layout, so
 * makers work out header sizes, offsets and byte order from the layout they are given. Most rows
 * start from a file that reads well and change one entry, one unit option or a few finished bytes;
 * the helpers ahead of the table serve rows whose damage depends on where a second unit or
 * abbreviation table lies. The same base file is read unchanged at the end as the control.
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

// --- Debug information that cannot be read ----------------------------------------

struct Bad {
  // Printed with the layout when the row fails, so it names the damage rather than the expected
  // result.
  const char* what;
  // Takes the layout because the same damage sits at other offsets, and in another byte order, in
  // each one.
  std::function<Sections(const Layout&)> make;
  // The default matches the base file's variable v, 4 bytes at 100. A row brings its own
  // candidates when the damage lies in another variable or when v has to lie elsewhere, since a
  // candidate must match its variable entry's name and address.
  std::vector<Candidate> candidates = {{0x100, 4, "v"}};
};

// The first unit describes v completely, so the file is refused only if the reader goes on to the
// second unit. That unit is a single entry with the given attributes, which puts the last
// attribute's bytes right at the end of the unit, where a value that is too short has nothing
// after it to borrow.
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
  // The target is written in a form of fixed size, so every file made here has the same length and
  // an offset measured in one holds in the next.
  const auto make = [&](uint64_t target) {
    DwarfWriter w(layout.big_endian);
    w.unit(layout,
           {compile_unit({die(kTagVariable,
                              {name("v"), {kAtType, kFormRef4, num(target)}, location(0x100)})})});
    w.unit(layout, {compile_unit(with_bases({}))});
    return w.finish();
  };
  // A trial file with target 0, made only to learn how long the first unit is.
  const Sections first = make(0);
  uint64_t unit_length = 0;
  const int size = layout.dwarf64 ? 8 : 4;
  // Reads the length field in the file's byte order. In 64-bit DWARF it is 8 bytes long and
  // follows a 4-byte escape, hence the start at 4. The little-endian bytes 32 00 00 00 and the
  // big-endian 00 00 00 32 both give 50.
  for (int i = 0; i < size; ++i) {
    const auto byte = static_cast<uint8_t>(first.info[(layout.dwarf64 ? 4 : 0) + i]);
    unit_length =
        layout.big_endian ? unit_length << 8 | byte : unit_length | uint64_t{byte} << 8 * i;
  }
  // The size of a unit header with its length field: 4 + 2 + 4 + 1 = 11 bytes, or 12 + 2 + 8 + 1 =
  // 23 in 64-bit DWARF. Version 5 adds a byte for the unit type.
  const uint64_t header = (layout.dwarf64 ? 23 : 11) + (layout.version >= 5 ? 1 : 0);
  // DW_FORM_ref4 counts from the start of its own unit, here offset 0 of the section. With a unit
  // length of 50 in 32-bit version 4, the target is 4 + 50 + 11 = 65, the second unit's first
  // entry. The offset is thus a real entry in the section, and the reference is wrong only because
  // it leaves its unit.
  return make((layout.dwarf64 ? 12 : 4) + unit_length + header);
}

// Two units whose tables overlap: one starts at the other's second entry,
// which the first or the second unit uses.
Sections overlapping_tables(const Layout& layout, bool inner_first) {
  // Both units use table 0, and the shift moves the table offset of just one of them: the first
  // unit's if inner_first, otherwise the second's. The unit whose offset is not moved is the one
  // with entries.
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
  // Steps over attribute and form two bytes at a time, which holds while every code, tag,
  // attribute and form of this first abbreviation takes a single byte. One with a larger attribute
  // number would put the steps out of line.
  size_t at = 3;
  while (abbrev[at] != 0 || abbrev[at + 1] != 0) at += 2;
  // Past the closing 0 0 lies the next abbreviation. For a first abbreviation without attributes
  // the loop stops at 3, and the shift is 5.
  return make(static_cast<int64_t>(at + 2));
}

// The same with the bytes of |sections| changed afterwards.
Sections table_at_an_unused_abbreviation(const Layout& layout) {
  // The first unit holds the base structure and variable; the second has no entries and only
  // points into the first one's table.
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
  // The last byte of the section is the zero that closes the table, and the added abbreviation
  // begins in its place. In a table of 60 bytes that is offset 59, so the second unit's table
  // starts exactly at abbreviation 1000, which no entry uses.
  const int64_t unused = static_cast<int64_t>(make(0).abbrev.size()) - 1;
  return with_abbreviations(make(unused), abbreviation(1000, kTagBase, {kFormData1}));
}

// Rows are independent and their order does not matter. The edits count on the base file's shape:
// the last entry is the variable v with its name at attribute 0, type at 1 and location at 3, and
// the entry before it is the structure, whose members have name, type and offset at 0, 1 and 2. A
// change to that shape would make rows damage something other than what they say.
std::vector<Bad> bad_rows() {
  // Appends to the last entry, v. The attributes are captured by value because the returned
  // function outlives the argument.
  const auto entry_with = [](const std::vector<Attr>& attrs) {
    return [attrs](std::vector<Node>* e, UnitOptions*) {
      e->back().attrs.insert(e->back().attrs.end(), attrs.begin(), attrs.end());
    };
  };
  // Adds bytes as they are after the last entry, where the reader expects an abbreviation code.
  const auto raw_entry = [](const std::string& bytes) {
    return [bytes](std::vector<Node>* e, UnitOptions*) {
      Node r;
      r.raw = bytes;
      e->push_back(r);
    };
  };
  // The makers capture by value, which copies the two helpers above into them; they run after this
  // function has returned, so references to its locals would dangle.
  std::vector<Bad> rows = {
      {"an abbreviation code that is not defined",
       [=](const Layout& l) { return good_file(l, raw_entry("\x7f")); }},
      {"a large abbreviation code that is not defined",
       [=](const Layout& l) { return good_file(l, raw_entry("\xff\xff\xff\xff\x0f")); }},
      {"a form that is not defined",
       [=](const Layout& l) {
         // The value is empty, as a form without a definition has no size that could be written.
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
         // An implicit constant keeps its value in the abbreviation, but an indirect form is named
         // in the entry itself, so there is no place for the value.
         return good_file(l, entry_with({{kAtUser, kFormIndirect, num(1), kFormImplicitConst}}));
       }},
      {"a unit longer than the section",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>*, UnitOptions* o) { o->length_shift = 1; });
       }},
      {"a unit length of a reserved value",
       [=](const Layout& l) {
         // Values from FFFFFFF0 up are reserved as unit lengths, except FFFFFFFF, which announces
         // a 64-bit length. The count of 4 is given for both literals so that exactly the first
         // four bytes are replaced.
         return patched(good_file(l), [&](Sections* s) {
           s->info.replace(0, 4, l.big_endian ? "\xff\xff\xff\xf0" : "\xf0\xff\xff\xff", 4);
         });
       }},
      {"a unit header cut short",
       [=](const Layout& l) {
         // Three bytes are fewer than the shortest length field, in either byte order. The
         // explicit count keeps the zeros, at which a plain literal would end.
         return patched(good_file(l), [](Sections* s) { s->info += std::string("\x03\0\0", 3); });
       }},
      {"a unit that ends inside its header",
       [=](const Layout& l) {
         return patched(good_file(l), [&](Sections* s) {
           // The length of 3 is honest, as three bytes follow it, but they hold only the version
           // and one byte more. This separates a header that does not fit its unit from a unit
           // that does not fit its section.
           std::string tiny = l.big_endian ? std::string("\0\0\0\x03\0\x04\0", 7)
                                           : std::string("\x03\0\0\0\x04\0\0", 7);
           s->info += tiny;
         });
       }},
      {"a version before 2",
       [=](const Layout& l) {
         return patched(good_file(l), [&](Sections* s) {
           // The version is the two bytes after the length field, and its low byte comes second in
           // big-endian files: byte 13 in 64-bit big-endian DWARF, byte 4 in 32-bit little-endian.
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
           // In version 5 the address size follows the version and unit type, at 4 + 2 + 1 = 7 or
           // 12 + 2 + 1 = 15. Earlier versions put it after the abbreviation offset, at 4 + 2 + 4
           // = 10 or 12 + 2 + 8 = 22.
           const size_t at = l.version >= 5 ? (l.dwarf64 ? 15 : 7) : (l.dwarf64 ? 22 : 10);
           s->info[at] = 0;
         });
       }},
      {"an address size of 9",
       [=](const Layout& l) {
         return patched(good_file(l), [&](Sections* s) {
           // The same position as for the address size of 0; 9 is just past the widest address of
           // 8 bytes.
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
         // Two equal bytes give the length 7F7F, or 32639, in either byte order, far more than the
         // unit holds.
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
         // The set high bit says that another byte of the LEB128 code follows, and the unit ends
         // there.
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
         // The inline name has no fixed size, so the place of the value after it is known only
         // once the string is read. The unit's end must be checked from there: 2 of the 8 bytes
         // are present.
         return and_unit(l, {name("x"), {kAtUser, kFormData8, raw("12")}});
       }},
      {"a unit of one byte at the section's end",
       [=](const Layout& l) {
         return patched(good_file(l), [&](Sections* s) {
           // The length of 1 is correct and the section ends with the unit, so reading a two-byte
           // version would leave both.
           Out unit(l.big_endian);
           unit.uint(1, 4);
           unit.u8(5);
           s->info += unit.s;
         });
       }},
      {"a reference to the last byte of its unit's header",
       [=](const Layout& l) {
         // One byte before the first entry, the closest wrong target: 10 where the header takes 11
         // bytes. Rows with targets deep in the header would not notice a bound that is off by
         // one.
         const uint64_t header = (l.dwarf64 ? 23 : 11) + (l.version >= 5 ? 1 : 0);
         return good_file(l, [=](std::vector<Node>* e, UnitOptions*) {
           e->back().attrs[1] = {kAtType, kFormRef4, num(header - 1)};
         });
       }},
      {"a section reference to the last byte of a unit's header",
       [=](const Layout& l) {
         // DW_FORM_ref_addr counts from the section's start, and the first unit begins there, so
         // the header's size serves as the offset here too.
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
         // Name, type and location all come before the cut, so the variable is usable by the time
         // the damage is met; the value cut is one that the reader only has to step over.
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
           // A skeleton unit's header has an 8-byte id after the abbreviation offset. With three
           // bytes of it the count is 2 + 1 + 1 + 4 + 3 = 11, so the length is true and only the
           // header is incomplete.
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
           // The variable w is needed, and is this row's candidate, so that a type is followed
           // through the typedef.
           e->push_back(die(kTagTypedef, {name("t"), {kAtType, kFormData4, num(0)}}, {}, "t"));
           e->push_back(variable("w", "t", 0x200));
         });
       },
       {{0x200, 4, "w"}}},
      {"a member of an unnamed member past FFFFFFFF",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           // The structure s starts at FFFFFFF8 + 6 = FFFFFFFE. Its member a still fits, and b, 2
           // further, lies at 100000000; the sum must be checked with the offsets of all levels
           // added.
           e->push_back(structure("outer", "outer", 8, {member("x", "char", 0), unnamed("s", 6)}));
           e->push_back(variable("far", "outer", 0xFFFFFFF8));
         });
       },
       {{0xFFFFFFF8, 8, "far"}}},
      {"a member offset of more than 64 bits",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           // Ten bytes carry 70 bits, all zero here, and the eleventh sets bit 70. A reader that
           // dropped the high bits would take this for offset 0.
           e->at(e->size() - 2).children[1].attrs[2] = {
               kAtDataMemberLocation, kFormUdata,
               raw(bytes("\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01"))};
         });
       }},
      {"a member offset of 65 bits in ten bytes",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           // The tenth byte begins at bit 63, so 01 is the most it may hold; 02 sets bit 64.
           // Counting bytes alone would not catch this.
           e->at(e->size() - 2).children[1].attrs[2] = {
               kAtDataMemberLocation, kFormUdata,
               raw(bytes("\x80\x80\x80\x80\x80\x80\x80\x80\x80\x02"))};
         });
       }},
      {"a block's length cut by its unit's end",
       [=](const Layout& l) {
         // One of the two bytes of the length itself, so the cut comes before any size is known.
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
         // Builds the file twice, first with target 0 to learn its size; the fixed-size form keeps
         // that size the same. The variable w shares v's address but not its name, and its
         // reference must be checked although no candidate asks for it.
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
           // Offset 1 falls in the length field in every layout.
           e->back().attrs[1] = {kAtType, kFormRef1, num(1)};
         });
       }},
      {"a reference to a null entry",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           Node end;
           // Built by count, since a literal of one zero would become an empty string. The label
           // lets a type refer to this null entry.
           end.raw = std::string(1, '\0');
           end.label = "null";
           e->push_back(end);
           // With the null entry added last, the variable is now the second from the end, where
           // other rows find the structure.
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
           // A small constant could pass for an offset within the unit, so it is the form's class
           // that has to be refused and not the value.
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
           // The variable's own type is a proper reference here; the bad one is met only when the
           // members are read.
           e->at(e->size() - 2).children[0].attrs[1] = {kAtType, kFormData4, num(20)};
         });
       }},
      {"a specification that refers to itself",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           e->back().label = "self";
           // Each step leads back to the same entry, so only the limit of kMaxTypeDepth
           // declarations ends the chain.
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
           // One address is in the table, and the expression, DW_OP_addrx with operand 5, asks for
           // the sixth.
           o->addresses = {0x100};
           e->back().attrs[3] = {kAtLocation, kFormExprloc, block("\xa1\x05")};
         });
       }},
      {"an address base outside its section",
       [=](const Layout& l) {
         DwarfWriter w(l.big_endian);
         // The index 0 in DW_OP_GNU_addr_index is as small as can be, so the base alone puts the
         // address outside.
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
           // The operand's set high bit asks for a further byte, but the block ends. The bytes
           // after the block belong to other data and must not be read as part of the index.
           e->back().attrs[3] = {kAtLocation, kFormExprloc, block("\xa1\x85")};
         });
       }},
      {"an address past FFFFFFFF",
       [=](const Layout& l) {
         Layout wide = l;
         // 100000100 needs more than four bytes, so the layout is widened to 8-byte addresses
         // whatever it came with. Cut to 32 bits it would read as 100, the address of v.
         wide.address_size = 8;
         return good_file(wide, [](std::vector<Node>* e, UnitOptions*) {
           e->push_back(variable("far", "int", 0x100000100));
         });
       }},
      {"a member past FFFFFFFF",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           // Member a takes FFFFFFFE and FFFFFFFF, and b would start at 100000000.
           e->back().attrs[3] = location(0xFFFFFFFE);
         });
       },
       {{0xFFFFFFFE, 4, "v"}}},
      {"a member offset past FFFFFFFF",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           // The offset is readable as a 64-bit number, unlike those of the rows on LEB128 size,
           // but no 32-bit address can hold the result.
           e->at(e->size() - 2).children[1].attrs[2] = offset(uint64_t(1) << 40);
         });
       }},
      {"an element past FFFFFFFF",
       [=](const Layout& l) {
         return good_file(l, [](std::vector<Node>* e, UnitOptions*) {
           // Elements 0 and 1 lie at FFFFFFF8 and FFFFFFFC; element 2 would be at 100000000.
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
         // Not the start of any abbreviation, unlike in overlapping_tables(), where the shift
         // lands on one.
         inside.abbrev_shift = 1;  // into the first table's first entry
         w.unit(l, {}, inside);
         return w.finish();
       }},
      {"an abbreviation that no entry uses, of a form that is not defined",
       [=](const Layout& l) {
         // No entry has code 1000, so the undefined form is found only by checking the whole
         // table.
         return with_abbreviations(good_file(l), abbreviation(1000, kTagBase, {kFormData1, 0x2d}));
       }},
      {"an abbreviation that no entry uses, cut by the section's end",
       [=](const Layout& l) {
         const std::string whole = abbreviation(1000, kTagBase, {kFormData1, kFormData2});
         // Drops the closing pair of zeros and the last form, leaving an attribute without one.
         return ending_with(good_file(l), whole.substr(0, whole.size() - 3));
       }},
      {"an abbreviation that no entry uses, its implicit constant cut by the section's end",
       [=](const Layout& l) {
         const std::string whole = abbreviation(1000, kTagBase, {kFormImplicitConst});
         // The three bytes dropped are the constant and the closing zeros. The 80 put in their
         // place starts a constant whose next byte is missing.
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

// Checks only that reading fails, not how many lines the sink had by then, since some may be given
// before an address past FFFFFFFF is met.
TEST(DwarfReaderTest, DebugInformationThatCannotBeRead) {
  for (const Bad& row : bad_rows()) {
    for (const Layout& layout : every_layout()) {
      const Sections sections = row.make(layout);
      EXPECT_FALSE(run(sections, row.candidates).ok) << row.what << ", " << describe(layout);
    }
  }
  // The unchanged file reads.
  for (const Layout& layout : every_layout()) {
    // Shows that the base file is good in every layout, so a row built on it fails through its own
    // change. Without this, a fault in the base would let those rows pass for the wrong reason.
    EXPECT_EQ("v.a 100 2\nv.b 102 2\n", run(good_file(layout), {{0x100, 4, "v"}}).text);
  }
}

// Abbreviations that no entry uses, however many and of whatever forms,
// and later definitions of codes that entries use, change nothing. (The
// reader compiles an abbreviation only when an entry uses it; the rows of
// DebugInformationThatCannotBeRead hold it to refusing a table that
// cannot be read all the same.)

}  // namespace
}  // namespace varloom
