// The units and entries of .debug_info, with the values of their
// attributes in every form, the strings and addresses they index and the
// entries they refer to:
//
//   unit     unit_length (4 bytes; 0xFFFFFFFF and 8 bytes in 64-bit DWARF),
//            version (2 bytes, 2 to 5), then before DWARF 5
//            debug_abbrev_offset and address_size; in DWARF 5 unit_type,
//            address_size, debug_abbrev_offset, and for DW_UT_type and
//            DW_UT_split_type a signature (8 bytes) and a type offset, for
//            DW_UT_skeleton and DW_UT_split_compile a unit id (8 bytes).
//            Units of types 0x80 to 0xFF (vendors') are stepped over.
//   entry    abbreviation code (ULEB128; 0 ends a list of children), then
//            the values in the abbreviation's forms
//   strings  DW_FORM_strp into .debug_str, line_strp into .debug_line_str,
//            strx* through .debug_str_offsets from the unit's
//            DW_AT_str_offsets_base (0 without one)
//   addresses  DW_OP_addr in the unit's address size, or DW_OP_addrx /
//            DW_OP_GNU_addr_index through .debug_addr from DW_AT_addr_base
//            or DW_AT_GNU_addr_base (0 without one)
#ifndef VARLOOM_CONVERSION_DWARF_ENTRIES_H_
#define VARLOOM_CONVERSION_DWARF_ENTRIES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "conversion/dwarf/abbreviations.h"
#include "conversion/dwarf/codes.h"
#include "conversion/dwarf/offset_map.h"
#include "conversion/dwarf/section_reader.h"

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

// 48 bytes: a file may hold very many units.
struct Unit {
  uint32_t start;  // the header
  uint32_t dies;   // the first entry
  uint32_t end;
  uint32_t after_root;      // once opened: after the first entry's values
  AbbreviationTable table;  // once opened
  uint32_t abbrev_offset;
  uint32_t str_offsets_base;  // UINT32_MAX for one past any section
  uint32_t addr_base;
  uint16_t version;
  uint8_t unit_type;
  Format format;
  bool describes;        // may hold variables: not a type unit
  bool opened;           // its table and its entry's values read
  bool counts_from_one;  // its language's arrays start at 1
  bool column_major;     // its language's arrays are laid out column by column
};

// Whether |form| is one of a block (DW_FORM_block*, DW_FORM_exprloc).
inline bool is_block(uint16_t form) {
  return form == kFormExprloc || form == kFormBlock1 || form == kFormBlock || form == kFormBlock2 ||
         form == kFormBlock4;
}

// An attribute's value: a number (a constant, offset, index or reference)
// or bytes (a block, an expression, an inline string, data16).
struct Value {
  uint64_t number;
  const char* data;
  uint32_t size;
  uint16_t form;
};

// An entry's kept values. Values of slots that it lacks are left as they
// were: only present tells.
struct Entry {
  uint64_t tag = 0;
  bool children = false;
  uint32_t end = 0;  // just after the values: the first child or the next entry
  uint32_t present = 0;
  Value values[kSlotCount] = {};

  bool has(Slot slot) const { return (present >> slot & 1) != 0; }
  const Value* get(Slot slot) const { return has(slot) ? &values[slot] : nullptr; }
  // The number of |slot|'s value; false without one, or for a value of a
  // form that holds no number (a string, a block, data16).
  bool number(Slot slot, uint64_t* n) const;
  // Whether a flag is set.
  bool flag(Slot slot) const {
    uint64_t n;
    return number(slot, &n) && n != 0;
  }
};

// Where a reference leads.
struct Ref {
  enum Kind : uint8_t { kNone, kEntry, kElsewhere };  // kElsewhere: a type unit or another file
  Kind kind = kNone;
  uint32_t unit = 0;
  uint32_t offset = 0;  // in .debug_info
};

class Entries {
 public:
  // With |plain|, every value is read after the one before, none by its
  // place: the same values.
  Entries(const DebugSections& sections, bool plain)
      : sections_(sections), tables_(sections.abbrev, plain) {}

  // Reads the header of every unit. False for a unit that cannot be read:
  // cut short, longer than its section, a version other than 2 to 5, a
  // unit type of 0 or 7 to 0x7F, an address size other than 1 to 8, or an
  // abbreviation offset outside .debug_abbrev.
  bool read_units();
  const std::vector<Unit>& units() const { return units_; }

  // Opens unit |u|: its table, and the bases and language its own entry
  // gives. False when they cannot be read.
  bool open(uint32_t u);
  const Abbreviation* find(uint32_t u, uint64_t code) const {
    return tables_.find(units_[u].table, code);
  }
  // A reader of unit |u|'s entries from |offset| to the unit's end.
  SectionReader reader(uint32_t u, size_t offset) const {
    SectionReader r(sections_.info, sections_.big_endian, offset);
    r.limit(units_[u].end);
    return r;
  }

  // Reads the entry at |offset| of unit |u|. False for no entry there (a
  // code of 0) or one that cannot be read.
  bool read(uint32_t u, uint32_t offset, Entry* entry);
  // Reads, or steps over (|entry| nullptr), the values of an entry of
  // |abbreviation| at r's place; false when they cannot be read.
  bool read_values(uint32_t u, const Abbreviation& abbreviation, SectionReader* r, Entry* entry);
  bool skip_values(uint32_t u, const Abbreviation& abbreviation, SectionReader* r) {
    return read_values(u, abbreviation, r, nullptr);
  }
  // Reads the values at places of an entry of |abbreviation| whose values
  // start at |values|, and at least its fixed_bytes.
  void read_fixed(const Abbreviation& abbreviation, const char* values, Entry* entry) const;
  const Attribute* attributes(const Abbreviation& a) const { return tables_.attributes(a); }
  // Steps over the children of the entry at |entry|, and theirs, up to the
  // code 0 that ends them or the unit's end. Where each subtree met ends is
  // kept, so that each is walked once however often it is skipped.
  bool skip_children(uint32_t u, uint32_t entry, SectionReader* r);

  // The text of a name of unit |unit|: a NUL-ended string in its section;
  // nullptr for one in a supplementary file. False for a value that is no
  // string, or one outside its section.
  bool name(const Value& value, const Unit& unit, const char** text) const {
    if (value.form == kFormStrp) return string_at(sections_.str, value.number, text);
    return indexed_name(value, unit, text);
  }
  // The entry that |value| refers to from unit |u|. False for a value that
  // is no reference, or one outside its unit or section.
  bool reference(const Value& value, uint32_t u, Ref* ref) const {
    if (value.form < kFormRef1 || value.form > kFormRefUdata) return other_reference(value, ref);
    const Unit& unit = units_[u];  // an offset in the unit
    if (value.number >= unit.end - unit.start || unit.start + value.number < unit.dies) {
      return false;
    }
    *ref = {Ref::kEntry, u, static_cast<uint32_t>(unit.start + value.number)};
    return true;
  }
  // The address of a location of unit |unit| that is one DW_OP_addr,
  // DW_OP_addrx or DW_OP_GNU_addr_index; |*single| false for any other
  // location. False for an address index outside .debug_addr.
  bool address(const Value& location, const Unit& unit, bool* single, uint64_t* address) const {
    *single = false;
    if (!is_block(location.form) || location.size == 0) return true;  // or a location list
    const unsigned size = unit.format.address_size;
    if (location.data[0] != kOpAddr) return indexed_address(location, unit, single, address);
    if (location.size == 1 + size) {
      *address = read_number(location.data + 1, size, sections_.big_endian);
      *single = true;
    }
    return true;
  }

  const DebugSections& sections() const { return sections_; }

 private:
  // A NUL-ended string at |offset| of |section|.
  static bool string_at(std::string_view section, uint64_t offset, const char** text) {
    if (offset >= section.size()) return false;
    *text = section.data() + offset;
    return section.back() == '\0' || std::memchr(*text, '\0', section.size() - offset);
  }
  bool indexed_name(const Value& value, const Unit& unit, const char** text) const;
  bool other_reference(const Value& value, Ref* ref) const;
  bool indexed_address(const Value& location, const Unit& unit, bool* single,
                       uint64_t* address) const;

  const DebugSections sections_;
  AbbreviationTables tables_;
  std::vector<Unit> units_;
  Entry root_;
  OffsetMap subtree_ends_;  // entry -> where its children end
  std::vector<uint32_t> open_;
};

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_DWARF_ENTRIES_H_
