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

// 44 bytes: a file may hold very many units.
struct Unit {
  uint32_t start;  // the header
  uint32_t dies;   // the first entry
  uint32_t end;
  uint32_t after_root;  // once opened: after the first entry's values
  uint32_t table;       // its abbreviations, once opened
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

// Reads the header of every unit of sections.info into |*units|. False for
// a unit that cannot be read: cut short, longer than its section, a version
// other than 2 to 5, a unit type of 0 or 7 to 0x7F, an address size other
// than 1 to 8, or an abbreviation offset outside .debug_abbrev.
bool read_unit_headers(const DebugSections& sections, std::vector<Unit>* units);

// Reads a value of |form| (DW_FORM_indirect: of the form that comes first)
// at r's place in a unit of |format|, |implicit| being an implicit
// constant's. False for a form that DWARF does not define, or a value cut
// short.
bool read_value(uint16_t form, int64_t implicit, const Format& format, SectionReader* r,
                Value* value);

// The text of a name in unit |unit|: a NUL-ended string in its section;
// nullptr for one in a supplementary file. False for a value that is no
// string, or one outside its section.
bool name_text(const DebugSections& sections, const Value& value, const Unit& unit,
               const char** text);

// The entry that |value| refers to from unit |u| of |units|. False for a
// value that is no reference, or one outside its unit or section.
bool reference_to(const std::vector<Unit>& units, uint64_t info_size, const Value& value,
                  uint32_t u, Ref* ref);

// The address of a location of unit |unit| that is one DW_OP_addr,
// DW_OP_addrx or DW_OP_GNU_addr_index; |*single| false for any other
// location. False for an address index outside .debug_addr.
bool location_address(const DebugSections& sections, const Unit& unit, const Value& location,
                      bool* single, uint64_t* address);

class Entries {
 public:
  // With |plain|, every value is read by its form alone, not by the
  // compiled steps: the same result.
  Entries(const DebugSections& sections, bool plain);

  // Reads every unit's header (read_unit_headers()).
  bool read_units() { return read_unit_headers(sections_, &units_); }
  const std::vector<Unit>& units() const { return units_; }

  // Opens unit |u|: its table, and the bases and language its own entry
  // gives. False when they cannot be read.
  bool open(uint32_t u);
  const Abbreviation* find(uint32_t u, uint64_t code) {
    return tables_.find(units_[u].table, code);
  }
  const VariableLayout* layout(const Abbreviation& a) const { return tables_.layout(a); }
  // A reader of unit |u|'s entries from |offset| to the unit's end.
  SectionReader reader(uint32_t u, size_t offset) const {
    SectionReader r(sections_.info, sections_.big_endian, offset);
    r.limit(units_[u].end);
    return r;
  }

  // Reads the entry at |offset| of opened unit |u|. False for no entry
  // there (a code of 0) or one that cannot be read.
  bool read(uint32_t u, uint32_t offset, Entry* entry);
  // Reads, or steps over, the values of an entry of |abbreviation| at r's
  // place; false when they cannot be read.
  bool read_values(uint32_t u, const Abbreviation& abbreviation, SectionReader* r, Entry* entry);
  bool skip_values(uint32_t u, const Abbreviation& abbreviation, SectionReader* r);
  // Steps over the children of the entry at |entry|, and theirs, up to the
  // code 0 that ends them or the unit's end. Where each subtree met ends is
  // kept, so that each is walked once however often it is skipped.
  bool skip_children(uint32_t u, uint32_t entry, SectionReader* r);

  // name_text(), reference_to() and location_address() in these sections,
  // the usual forms by code of their own.
  bool name(const Value& value, const Unit& unit, const char** text) const {
    if (value.form == kFormStrp && str_ends_) {  // most names
      *text = sections_.str.data() + value.number;
      return value.number < sections_.str.size();
    }
    return name_text(sections_, value, unit, text);
  }
  bool reference(const Value& value, uint32_t u, Ref* ref) const {
    const Unit& unit = units_[u];
    if (value.form == kFormRef4 && value.number < unit.end - unit.start &&
        unit.start + value.number >= unit.dies) {  // most references: one within the unit
      *ref = {Ref::kEntry, u, static_cast<uint32_t>(unit.start + value.number)};
      return true;
    }
    return reference_to(units_, sections_.info.size(), value, u, ref);
  }
  bool address(const Value& location, const Unit& unit, bool* single, uint64_t* address) const {
    return location_address(sections_, unit, location, single, address);
  }

  const DebugSections& sections() const { return sections_; }
  bool tables_apart() { return tables_.apart(); }

 private:
  const DebugSections sections_;
  const bool plain_;
  const bool str_ends_;  // .debug_str ends in a NUL, so every string in it does
  AbbreviationTables tables_;
  std::vector<AttributeSpec> specs_;  // of the unit entry being read
  std::vector<Unit> units_;
  OffsetMap subtree_ends_;  // entry -> where its children end
  std::vector<uint32_t> open_;
};

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_DWARF_ENTRIES_H_
