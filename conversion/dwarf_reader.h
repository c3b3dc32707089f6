// A linked ELF file's DWARF debug information as a source of struct members
// and array elements: each variable that it describes can be listed member
// by member and element by element instead of whole.
#ifndef VARLOOM_CONVERSION_DWARF_READER_H_
#define VARLOOM_CONVERSION_DWARF_READER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace varloom {

// The debug sections of a linked ELF32 file, each as its bytes (empty when
// absent). Multi-byte fields are in the file's byte order.
struct DebugSections {
  std::string_view info;         // .debug_info
  std::string_view abbrev;       // .debug_abbrev
  std::string_view str;          // .debug_str
  std::string_view line_str;     // .debug_line_str
  std::string_view str_offsets;  // .debug_str_offsets
  std::string_view addr;         // .debug_addr
  bool big_endian = false;
};

// A symbol that the list shows, which debug information may expand into its
// members: 12 bytes, as many candidates take most of the memory.
struct MemberCandidate {
  uint32_t address = 0;
  uint32_t size = 0;  // st_size
  uint32_t name = 0;  // where its listed name starts in CandidateNames::text
};

// Where the candidates' names are: each listed name runs from text + name
// to a NUL. A candidate's name in the symbol table is its listed name, or,
// when |underscored|, the listed name with the "_" before it in |text|.
struct CandidateNames {
  const char* text = nullptr;
  bool underscored = false;
};

// Receives the lines of the expansions.
class MemberSink {
 public:
  virtual ~MemberSink() = default;
  // One line of candidate |index|'s expansion: a member or element at
  // |address| of |size| bytes, named |name| ("motor.pid.kp", "ch[2].gain",
  // always starting with the candidate's listed name). The view is valid
  // only during the call.
  virtual void member(size_t index, uint32_t address, uint32_t size, std::string_view name) = 0;
};

// The most lines that one variable's expansion may give; a variable that
// would give more is listed whole.
constexpr uint64_t kMaxMemberLines = 1000000;

// The most steps from a variable's type down to the deepest type in it:
// each member, element, typedef or qualifier is one step.
constexpr unsigned kMaxTypeDepth = 64;

// Sorts |*candidates| by address, those at one address by their listed
// names' bytes and then by size, and expands each that a DW_TAG_variable
// entry describes, with arrays of at most |max_elements| elements listed
// element by element: calls sink->member(i, ...) for each line of
// candidate i (of the sorted vector), its lines one after the other, the
// candidates in the order of the entries that describe them. A candidate
// without a call is listed whole.
//
// Read are DWARF 2 to 5, 32- and 64-bit format, in the sections' byte order:
//
//   .debug_info    units: unit_length (0xFFFFFFFF and 8 bytes in 64-bit
//                  DWARF), version, [unit_type,] debug_abbrev_offset,
//                  address_size; type units (DW_UT_type, DW_UT_split_type)
//                  are stepped over. Each entry: its abbreviation code, then
//                  the attribute values as the abbreviation's forms say, any
//                  standard or GNU form.
//   .debug_abbrev  per unit: code, tag, children flag, (attribute, form
//                  [, implicit constant])... 0 0, ... 0.
//   .debug_str, .debug_line_str, .debug_str_offsets (from the unit's
//                  DW_AT_str_offsets_base)  names.
//   .debug_addr    DW_OP_addrx and DW_OP_GNU_addr_index, from the unit's
//                  DW_AT_addr_base or DW_AT_GNU_addr_base.
//
// A candidate is described by the first DW_TAG_variable entry whose location
// is one DW_OP_addr, DW_OP_addrx or DW_OP_GNU_addr_index of the candidate's
// address, and one of whose names (DW_AT_name, DW_AT_linkage_name,
// DW_AT_MIPS_linkage_name, its own or through DW_AT_specification and
// DW_AT_abstract_origin) is its listed or its symbol name. Its type, found
// the same way, expands as follows. Typedefs and const, volatile, restrict
// and _Atomic types are looked through. A structure, union or class gives
// its data members in order, "name.member", at the address plus
// DW_AT_data_member_location (a constant, or a block of one
// DW_OP_plus_uconst); an unnamed member's and a base class's members come
// without a part of their own; static and artificial members, bit-fields
// and members at a location that is no constant are left out. An array of
// 1 to |max_elements| elements (all dimensions, also through its element
// type) gives each element in row-major order, "name[i][j]", indices from
// each dimension's lower bound. Anything else, a structure with nothing to
// list and any other array is one line. A line's size is its type's
// DW_AT_byte_size (an array's: its count times its element's size), or else
// the size of its place: up to the next member or the structure's end, the
// element's share of its array, the symbol's st_size at the top, and the
// unit's address size where nothing gives one. A candidate listed whole is
// one that no entry describes, whose type is one line, whose expansion
// would give more than kMaxMemberLines lines, or whose expansion reaches a
// type in a type unit (DW_FORM_ref_sig8) or a supplementary file.
//
// Returns false, and stops, when the debug information cannot be read: an
// abbreviation code or form that is not defined, abbreviation tables that
// overlap, an offset, index or reference outside its section or unit, a
// unit longer than its section, a version other than 2 to 5, a type that
// contains itself or nests more than kMaxTypeDepth steps deep, a chain of
// more than kMaxTypeDepth specifications, or an address past FFFFFFFF. The
// sink may have been called for some candidates then.
//
// Time is linear in the sections, and n log n in the candidates: a chain of
// typedefs is walked again at each reference to it, at most kMaxTypeDepth
// entries, and a candidate is found by its address in a table of address
// ranges and a binary search. Memory, beyond the sections, is what it
// keeps of each unit; 4 to 8 bytes per abbreviation of each table (16 where
// the codes lie far apart), and the compiled abbreviations that entries
// use; each expanded type other than typedefs and qualifiers; where each
// subtree within an expanded type's members or dimensions ends, at most 16
// bytes each, so that it is walked once; and about 2 bytes per candidate.
// Throws std::bad_alloc when memory runs out.
bool expand_members(const DebugSections& sections, std::vector<MemberCandidate>* candidates,
                    const CandidateNames& names, uint32_t max_elements, MemberSink* sink);

// Sorts |*candidates| into the order that expand_members() reads them in:
// by address, then listed name, then size. Takes a second buffer of their
// size, so a caller short of room sorts them before the debug sections take
// theirs; expand_members() sorts only candidates not in this order yet.
// Throws std::bad_alloc when memory runs out.
void sort_candidates(std::vector<MemberCandidate>* candidates, const CandidateNames& names);

// The same without the shortcuts that give the same result with fewer
// instructions (a variable's location read before its other values, a
// candidate's address range looked up before the binary search); for tests
// that hold them to it.
bool expand_members_plainly(const DebugSections& sections, std::vector<MemberCandidate>* candidates,
                            const CandidateNames& names, uint32_t max_elements, MemberSink* sink);

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_DWARF_READER_H_
