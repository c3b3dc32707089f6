// A linked ELF file's DWARF debug information as a source of struct members
// and array elements: each variable that it describes can be listed member
// by member and element by element instead of whole. The top layer of
// conversion/dwarf/: it matches the symbols to variable entries and gives
// the lines of each through the sink.
//
//   variable  a DW_TAG_variable entry whose DW_AT_location is one
//             DW_OP_addr, DW_OP_addrx or DW_OP_GNU_addr_index of the
//             symbol's address, and one of whose names (DW_AT_name,
//             DW_AT_linkage_name, DW_AT_MIPS_linkage_name, its own or
//             through DW_AT_specification or DW_AT_abstract_origin, at most
//             kMaxTypeDepth of them) is the symbol's listed or symbol name;
//             its type is the first DW_AT_type met the same way
#ifndef VARLOOM_CONVERSION_DWARF_MEMBERS_H_
#define VARLOOM_CONVERSION_DWARF_MEMBERS_H_

#include <cstdint>
#include <vector>

#include "conversion/dwarf/candidates.h"
#include "conversion/dwarf/entries.h"
#include "conversion/dwarf/lines.h"
#include "conversion/dwarf/types.h"

namespace varloom {

// The most lines that one variable's expansion may give; a variable that
// would give more is listed whole.
constexpr uint64_t kMaxMemberLines = 1000000;

// What expand_members() gives.
struct MemberOptions {
  // Members, and arrays of up to |max_elements| elements.
  explicit MemberOptions(uint32_t elements = 0) : max_elements(elements) {}

  // Members and elements: without, every candidate is listed whole.
  bool expand = true;
  // Arrays of 1 to this many elements (all dimensions, also through the
  // element type) are listed element by element.
  uint32_t max_elements = 0;
  // The kinds of the lines' values, MemberSink::whole() for the candidates
  // listed whole, and an enumeration's kind from its underlying type.
  bool kinds = false;
};

// Sorts |*candidates| (sort_candidates()) and expands each that a variable
// entry of a compile, partial, skeleton or split compile unit describes
// (when several do, the first in .debug_info) as |options| say: once every
// unit is read, calls sink->member(i, ...) for each line of candidate i of
// the sorted vector, in the candidates' order, the lines of each one after
// the other. A candidate without a call is listed whole: no entry describes
// it, its type gives one line or more than kMaxMemberLines, or its lines
// reach a type in a type unit (DW_FORM_ref_sig8) or another file. The sink's
// may_list() can leave out lines that it would not list. With
// options.kinds, the sink's whole(i, kind) tells the kind of each candidate
// listed whole whose entry's type, through typedefs and qualifiers, is one
// of a kind (a base type of that encoding and size, or an enumeration of
// such a type).
//
// False, and stops, when the debug information cannot be read: a code or
// form that is not defined, abbreviation tables that share bytes, an
// offset, index or reference outside its section or unit, a unit that
// cannot be read (conversion/dwarf/entries.h), a type that contains itself
// or nests more than kMaxTypeDepth steps deep, a chain of more than
// kMaxTypeDepth declarations, an address past FFFFFFFF; the sink may have
// had some lines when a line would lie past FFFFFFFF.
//
// Time is linear in the sections and the lines given, and n log n in the
// candidates: each type, typedef and declaration is read once, each name's
// text compared once past a budget of bytes as large as the sections, and
// lines that the sink would not list left out a subtree at a time. Memory,
// beyond the sections: about 80 bytes per unit with a table of its own, 32
// per abbreviation and 16 per attribute kept, about 100 bytes per type and
// 48 per member that a variable reaches, 16 per typedef, qualifier and
// declaration on the way and per subtree skipped within a type, 8 per
// candidate expanded, and about 1 bit per candidate, 64 bytes once names are
// hashed. Throws std::bad_alloc when memory runs out.
bool expand_members(const DebugSections& sections, std::vector<MemberCandidate>* candidates,
                    const CandidateNames& names, const MemberOptions& options, MemberSink* sink);

// The same without the shortcuts that give the same result with fewer
// instructions (values read at places, the candidates' ranges and crowds,
// names compared directly before they are hashed, the lines of short
// arrays made directly, lines left out where the sink would not list them);
// for tests that hold them to it.
bool expand_members_plainly(const DebugSections& sections, std::vector<MemberCandidate>* candidates,
                            const CandidateNames& names, const MemberOptions& options,
                            MemberSink* sink);

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_DWARF_MEMBERS_H_
