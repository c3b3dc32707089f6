/*
 * Turns the raw bytes of .debug_info into units, entries and values, and resolves the names,
 * references and addresses those values stand for. read_units() comes first and fills units_;
 * open() then gives a unit its abbreviation table and bases, on which finding entries and indexed
 * lookups depend. read() opens the unit by itself, while read_values() and skip_children() count
 * on it being open. Strings and blocks are kept as pointers into the sections, not copied.
 */
#include "conversion/dwarf/entries.h"

#include <algorithm>
#include <cstring>

#include "conversion/dwarf/codes.h"

namespace varloom {

namespace {

// The languages whose arrays start at index 1 unless DW_AT_lower_bound says
// otherwise (Ada, COBOL, Fortran, Pascal, Modula-2 and -3, PL/I, Julia),
// and of them those whose arrays are column-major unless DW_AT_ordering says
// otherwise (Fortran 77, 90, 95, 2003 and 2008), a bit for each DW_LANG_*.
constexpr uint64_t kFromOne = 0xC8080E7E8, kColumnMajor = 0xC00004180;
// A bit per language: 0x0E is bit 14, set in both masks. Codes from 64 up must be refused before
// the shift, which is undefined for them and could make 67 pass for 3.
bool language_has(uint64_t languages, uint64_t language) {
  return language < 64 && (languages >> language & 1) != 0;
}

// Entry |index| of |size| bytes of the table at |base| of |section|; false
// for one past it.
bool table_entry(std::string_view section, uint64_t base, uint64_t index, unsigned size,
                 bool big_endian, uint64_t* value) {
  // Only whole entries after |base| count: 18 bytes with base 8 and size 4 give (18 - 8) / 4 = 2,
  // so indexes 0 and 1. Dividing here keeps a huge index from overflowing in the multiplication
  // below.
  if (base > section.size() || index >= (section.size() - base) / size) return false;
  *value = read_number(section.data() + base + index * size, size, big_endian);
  return true;
}

// Reads a value of |form| (DW_FORM_indirect: of the form that comes first)
// at r's place; false for a form that DWARF does not define, or a value
// cut short.
bool read_value(uint16_t form, const Format& format, SectionReader* r, Value* value) {
  for (;;) {
    value->form = form;
    switch (form) {
      case kFormIndirect: {
        // The form is named in the entry; each step takes a byte.
        const uint64_t named = r->uleb();
        // DW_FORM_implicit_const keeps its value in the abbreviation, so an entry that names it
        // has none to read. The upper bound keeps the cast from turning one form into another.
        if (named == kFormImplicitConst || named > UINT16_MAX) return false;
        form = static_cast<uint16_t>(named);
        if (r->failed()) return false;
        continue;
      }
      case kFormData16: {
        const std::string_view bytes = r->bytes(16);
        value->data = bytes.data();
        value->size = 16;
        return !r->failed();
      }
      case kFormString: {
        const std::string_view text = r->string();
        value->data = text.data();
        value->size = static_cast<uint32_t>(text.size());
        return !r->failed();
      }
      case kFormSdata: value->number = r->sleb(); return !r->failed();
      case kFormBlock1:
      case kFormBlock2:
      case kFormBlock4:
      case kFormBlock:
      case kFormExprloc: {
        const uint64_t length = form == kFormBlock1   ? r->u8()
                                : form == kFormBlock2 ? r->u16()
                                : form == kFormBlock4 ? r->u32()
                                                      : r->uleb();
        if (length > r->left()) return false;
        const std::string_view bytes = r->bytes(static_cast<size_t>(length));
        value->data = bytes.data();
        value->size = static_cast<uint32_t>(length);
        return !r->failed();
      }
      default: {  // a number: of a fixed size, none (a flag that is present), or ULEB128
        const int size = form_size(form, format);
        if (size == kUnknownForm) return false;
        value->number = size == kOwnSize ? r->uleb()
                        : size == 0      ? 1
                                         : r->number(static_cast<unsigned>(size));
        return !r->failed();
      }
    }
  }
}

}  // namespace

bool Entry::number(Slot slot, uint64_t* n) const {
  const uint16_t form = values[slot].form;
  // A value of these forms fills only data and size, so its number may be left from an entry read
  // earlier into the same object. *n is then untouched.
  if (!has(slot) || is_block(form) || form == kFormString || form == kFormData16) return false;
  *n = values[slot].number;
  return true;
}

bool Entries::read_units() {
  // Counted first, so that they take no more room than they need.
  size_t count = 0;
  for (SectionReader r(sections_.info, sections_.big_endian); !r.at_end() && !r.failed(); ++count) {
    uint64_t length = r.u32();
    if (length == 0xFFFFFFFF) length = r.u64();
    r.skip(static_cast<size_t>(std::min<uint64_t>(length, SIZE_MAX)));
  }
  units_.reserve(count);
  SectionReader r(sections_.info, sections_.big_endian);
  while (!r.at_end()) {
    Unit& unit = units_.emplace_back();
    unit.start = static_cast<uint32_t>(r.offset());
    uint64_t abbrev_offset = 0;
    uint64_t length = r.u32();
    unit.format.offset_size = 4;
    if (length == 0xFFFFFFFF) {
      length = r.u64();
      unit.format.offset_size = 8;
    } else if (length >= 0xFFFFFFF0) {
      return false;
    }
    if (r.failed() || length > r.left()) return false;  // longer than the section
    const size_t end = r.offset() + static_cast<size_t>(length);
    // A second reader takes the header, held to this unit so that a short one cannot borrow bytes
    // of the next, while r waits after the length for the seek to |end|.
    SectionReader h = r;
    h.limit(end);
    unit.version = h.u16();
    if (h.failed() || unit.version < 2 || unit.version > 5) return false;
    unit.unit_type = kUnitCompile;
    if (unit.version >= 5) {
      unit.unit_type = h.u8();
      unit.format.address_size = h.u8();
      abbrev_offset = h.number(unit.format.offset_size);
      if (unit.unit_type == kUnitType || unit.unit_type == kUnitSplitType) {
        h.skip(8 + unit.format.offset_size);  // the signature and type offset
      } else if (unit.unit_type == kUnitSkeleton || unit.unit_type == kUnitSplitCompile) {
        h.skip(8);  // the unit id
      }
    } else {
      abbrev_offset = h.number(unit.format.offset_size);
      unit.format.address_size = h.u8();
    }
    if (h.failed()) return false;
    // Unit types that DWARF does not define are refused; those of vendors
    // have no entries that can be read.
    if (unit.unit_type == 0 ||
        (unit.unit_type > kUnitSplitType && unit.unit_type < kUnitLowVendor)) {
      return false;
    }
    const bool known = unit.unit_type <= kUnitSplitType;
    // An offset equal to the section's size passes, since a unit without entries needs no
    // abbreviations. The address size becomes a width to read and a divisor in table_entry(), so 0
    // has to be ruled out.
    if (known && (abbrev_offset > sections_.abbrev.size() || unit.format.address_size < 1 ||
                  unit.format.address_size > 8)) {
      return false;
    }
    unit.describes = known && unit.unit_type != kUnitType && unit.unit_type != kUnitSplitType;
    unit.format.ref_addr_size =
        unit.version == 2 ? unit.format.address_size : unit.format.offset_size;
    unit.abbrev_offset = static_cast<uint32_t>(std::min<uint64_t>(abbrev_offset, UINT32_MAX));
    // In 32-bit DWARF 4 the header takes 4 + 2 + 4 + 1 = 11 bytes, so a unit at 0 has its first
    // entry at 11. A vendor's unit gets its end instead, which makes every reference into it fail.
    unit.dies = static_cast<uint32_t>(known ? h.offset() : end);
    unit.after_root = unit.dies;
    unit.end = static_cast<uint32_t>(end);
    r.seek(end);
  }
  tables_.reserve(units_.size());  // at most one each
  return true;
}

bool Entries::open(uint32_t u) {
  Unit& unit = units_[u];
  if (unit.opened) return true;
  if (!tables_.open(unit.abbrev_offset, unit.format, &unit.table)) return false;
  unit.opened = true;
  // The unit's own entry gives the bases of its string and address
  // indexes, and its language.
  SectionReader r = reader(u, unit.dies);
  if (r.at_end()) return true;
  const uint64_t code = r.uleb();
  if (r.failed()) return false;
  if (code == 0) return true;
  const Abbreviation* a = find(u, code);
  Entry& root = root_;
  if (!a || !read_values(u, *a, &r, &root)) return false;
  uint64_t n;
  if (root.number(kStrOffsetsBase, &n)) {
    // Capped, not cut: a base of 0x100000000 would become 0 and point at real entries, whereas
    // UINT32_MAX lies past the section and table_entry() refuses it.
    unit.str_offsets_base = static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX));
  }
  if (root.number(kAddrBase, &n)) {
    unit.addr_base = static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX));
  }
  if (root.number(kLanguage, &n)) {
    unit.counts_from_one = language_has(kFromOne, n);
    unit.column_major = language_has(kColumnMajor, n);
  }
  // A unit whose first entry is itself a variable keeps after_root at that entry, so a walk that
  // starts there still meets it.
  if (a->tag != kTagVariable) unit.after_root = static_cast<uint32_t>(r.offset());
  return true;
}

bool Entries::read(uint32_t u, uint32_t offset, Entry* entry) {
  if (!open(u)) return false;
  SectionReader r = reader(u, offset);
  const uint64_t code = r.uleb();
  if (r.failed() || code == 0) return false;  // no entry there
  const Abbreviation* a = find(u, code);
  return a && read_values(u, *a, &r, entry);
}

bool Entries::read_values(uint32_t u, const Abbreviation& a, SectionReader* r, Entry* entry) {
  const char* const fixed = r->position();
  // Skipping first proves that all the fixed bytes lie inside the unit; read_fixed() then reads
  // through the bare pointer with no check of its own. When stepping over, this one skip replaces
  // those reads.
  r->skip(a.fixed_bytes);
  if (r->failed()) return false;
  if (entry) read_fixed(a, fixed, entry);
  const Attribute* const attributes = tables_.attributes(a);
  Value scratch;
  for (uint32_t i = a.fixed; i != a.attributes && !r->failed(); ++i) {
    const Attribute& s = attributes[i];
    Value* into = entry && s.slot != kNoSlot ? &entry->values[s.slot] : &scratch;
    into->form = s.form;
    // Sizes 1 to 8 are read directly. Size 0 has no bytes in the entry and takes its value from
    // the abbreviation, -5 becoming 2^64 - 5. The rest, 16 bytes or a length found in the entry,
    // go to read_value().
    if (s.size > 0 && s.size <= 8) {
      into->number = r->number(static_cast<unsigned>(s.size));
    } else if (s.size == 0) {
      into->number = static_cast<uint64_t>(s.implicit);
    } else if (!read_value(s.form, units_[u].format, r, into)) {
      // read_value() can refuse a value without the reader having failed, as for an unknown form;
      // failing it here ends the loop and makes the result false.
      r->fail();
    }
  }
  if (entry) entry->end = static_cast<uint32_t>(r->offset());
  return !r->failed();
}

// Sets |present| for the whole entry, including values that read_values() has yet to read, so the
// entry counts only once that returns true. The first a.fixed attributes must all have a slot.
void Entries::read_fixed(const Abbreviation& a, const char* values, Entry* entry) const {
  entry->tag = a.tag;
  entry->children = a.children;
  entry->present = a.present;
  const Attribute* const attributes = tables_.attributes(a);
  for (uint32_t i = 0; i != a.fixed; ++i) {
    const Attribute& s = attributes[i];
    Value& value = entry->values[s.slot];
    value.form = s.form;
    value.number = s.size == 0 ? static_cast<uint64_t>(s.implicit)
                               : read_number(values + s.at, s.size, sections_.big_endian);
  }
}

// Walks with a stack of open entries instead of recursion; r must stand at the first child. If A
// holds B and B holds C, open_ goes A, then A B; the first 0 closes B and the second A, each
// recorded with the offset after its 0.
bool Entries::skip_children(uint32_t u, uint32_t entry, SectionReader* r) {
  if (const uint64_t* known = subtree_ends_.find(entry)) {
    r->seek(static_cast<size_t>(*known));
    return true;
  }
  open_.assign(1, entry);
  while (!open_.empty() && !r->at_end()) {
    const auto at = static_cast<uint32_t>(r->offset());
    const uint64_t code = r->uleb();
    if (r->failed()) return false;
    if (code == 0) {
      subtree_ends_.add(open_.back(), r->offset());
      open_.pop_back();
      continue;
    }
    const Abbreviation* a = find(u, code);
    if (!a || !skip_values(u, *a, r)) return false;
    if (!a->children) continue;
    if (const uint64_t* known = subtree_ends_.find(at)) {
      r->seek(static_cast<size_t>(*known));
    } else {
      open_.push_back(at);
    }
  }
  return true;
}

bool Entries::indexed_name(const Value& value, const Unit& unit, const char** text) const {
  switch (value.form) {
    case kFormString: *text = value.data; return true;  // its NUL found as it was read
    case kFormLineStrp: return string_at(sections_.line_str, value.number, text);
    case kFormStrx:
    case kFormStrx1:
    case kFormStrx2:
    case kFormStrx3:
    case kFormStrx4:
    case kFormGnuStrIndex: {
      uint64_t offset;
      return table_entry(sections_.str_offsets, unit.str_offsets_base, value.number,
                         unit.format.offset_size, sections_.big_endian, &offset) &&
             string_at(sections_.str, offset, text);
    }
    case kFormStrpSup:
    case kFormGnuStrpAlt:
      *text = nullptr;  // in a supplementary file
      // Success without text: callers must test for nullptr.
      return true;
    default: return false;
  }
}

bool Entries::other_reference(const Value& value, Ref* ref) const {
  switch (value.form) {
    case kFormRefAddr: {
      if (value.number >= sections_.info.size()) return false;
      const auto offset = static_cast<uint32_t>(value.number);
      // Units lie in order of start, as read_units() appended them, so the one before the first
      // that starts later is the candidate. With starts 0 and 0x40, offset 0x50 gives the second.
      auto it = std::upper_bound(units_.begin(), units_.end(), offset,
                                 [](uint32_t o, const Unit& x) { return o < x.start; });
      if (it == units_.begin()) return false;
      --it;
      if (offset < it->dies || offset >= it->end) return false;
      *ref = {Ref::kEntry, static_cast<uint32_t>(it - units_.begin()), offset};
      return true;
    }
    case kFormRefSig8:
    case kFormRefSup4:
    case kFormRefSup8:
    case kFormGnuRefAlt: *ref = {Ref::kElsewhere, 0, 0}; return true;
    default: return false;
  }
}

bool Entries::indexed_address(const Value& location, const Unit& unit, bool* single,
                              uint64_t* address) const {
  // address() has already made sure that there is a first byte and set *single to false, so
  // returning true without setting it means some other kind of location.
  const auto op = static_cast<uint8_t>(location.data[0]);
  if (op != kOpAddrx && op != kOpGnuAddrIndex) return true;
  SectionReader r(std::string_view(location.data, location.size), false, 1);
  const uint64_t index = r.uleb();
  if (r.failed()) return false;
  if (!r.at_end()) return true;
  *single = true;
  return table_entry(sections_.addr, unit.addr_base, index, unit.format.address_size,
                     sections_.big_endian, address);
}

}  // namespace varloom
