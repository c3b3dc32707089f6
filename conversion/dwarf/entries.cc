#include "conversion/dwarf/entries.h"

#include <algorithm>
#include <cstring>

#include "conversion/dwarf/codes.h"

namespace varloom {

namespace {

// Languages whose arrays start at index 1 unless DW_AT_lower_bound says
// otherwise: Ada, COBOL, Fortran, Pascal, Modula-2 and -3, PL/I, Julia.
bool counts_from_one(uint64_t language) {
  switch (language) {
    case 0x03:
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0a:
    case 0x0d:
    case 0x0e:
    case 0x0f:
    case 0x17:
    case 0x1f:
    case 0x22:
    case 0x23: return true;
    default: return false;
  }
}

// Fortran 77, 90, 95, 2003 and 2008, whose arrays are column-major unless
// DW_AT_ordering says otherwise.
bool column_major(uint64_t language) {
  return language == 0x07 || language == 0x08 || language == 0x0e || language == 0x22 ||
         language == 0x23;
}

bool has_no_number(uint16_t form) {
  switch (form) {
    case kFormString:
    case kFormBlock1:
    case kFormBlock2:
    case kFormBlock4:
    case kFormBlock:
    case kFormExprloc:
    case kFormData16: return true;
    default: return false;
  }
}

bool ends_in_nul(std::string_view section) { return !section.empty() && section.back() == '\0'; }

// A NUL-ended string at |offset| of |section|.
bool section_name(std::string_view section, uint64_t offset, const char** text) {
  if (offset >= section.size()) return false;
  const char* const start = section.data() + offset;
  if (!ends_in_nul(section) &&
      !std::memchr(start, '\0', section.size() - static_cast<size_t>(offset))) {
    return false;
  }
  *text = start;
  return true;
}

}  // namespace

bool Entry::number(Slot slot, uint64_t* n) const {
  if (!has(slot) || has_no_number(values[slot].form)) return false;
  *n = values[slot].number;
  return true;
}

Entries::Entries(const DebugSections& sections, bool plain)
    : sections_(sections),
      plain_(plain),
      str_ends_(ends_in_nul(sections.str)),
      tables_(sections.abbrev) {}

bool read_unit_headers(const DebugSections& sections, std::vector<Unit>* units) {
  // Counted first, so that they take no more room than they need.
  size_t count = 0;
  for (SectionReader r(sections.info, sections.big_endian); !r.at_end() && !r.failed(); ++count) {
    uint64_t length = r.u32();
    if (length == 0xFFFFFFFF) length = r.u64();
    r.skip(static_cast<size_t>(std::min<uint64_t>(length, SIZE_MAX)));
  }
  units->reserve(count);
  SectionReader r(sections.info, sections.big_endian);
  while (!r.at_end()) {
    Unit unit{};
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
    if (known && (abbrev_offset > sections.abbrev.size() || unit.format.address_size < 1 ||
                  unit.format.address_size > 8)) {
      return false;
    }
    unit.describes = known && unit.unit_type != kUnitType && unit.unit_type != kUnitSplitType;
    unit.format.ref_addr_size =
        unit.version == 2 ? unit.format.address_size : unit.format.offset_size;
    unit.abbrev_offset = static_cast<uint32_t>(std::min<uint64_t>(abbrev_offset, UINT32_MAX));
    unit.dies = static_cast<uint32_t>(known ? h.offset() : end);
    unit.after_root = unit.dies;
    unit.end = static_cast<uint32_t>(end);
    units->push_back(unit);
    r.seek(end);
  }
  return true;
}

bool Entries::open(uint32_t u) {
  Unit& unit = units_[u];
  if (unit.opened) return true;
  if (!tables_.open(unit.abbrev_offset, unit.format, &unit.table)) return false;
  unit.opened = true;
  // The unit's own entry gives the bases of its string and address
  // indexes, and its language. It is read by its abbreviation's text, not
  // compiled: a unit may have a table of its own for it alone.
  SectionReader r = reader(u, unit.dies);
  if (r.at_end()) return true;
  const uint64_t code = r.uleb();
  if (r.failed()) return false;
  if (code == 0) return true;
  uint64_t tag;
  bool children;
  if (!tables_.specs_of(unit.table, code, &specs_, &tag, &children)) return false;
  Entry root;
  Value scratch;
  for (const AttributeSpec& s : specs_) {
    Value* into = &scratch;
    if (s.slot != kNoSlot) {
      into = &root.values[s.slot];
      root.present |= uint32_t{1} << s.slot;
    }
    if (!read_value(s.form, s.implicit, unit.format, &r, into)) return false;
  }
  uint64_t base;
  if (root.number(kStrOffsetsBase, &base)) {
    unit.str_offsets_base = static_cast<uint32_t>(std::min<uint64_t>(base, UINT32_MAX));
  }
  if (root.number(kAddrBase, &base)) {
    unit.addr_base = static_cast<uint32_t>(std::min<uint64_t>(base, UINT32_MAX));
  }
  uint64_t language;
  if (root.number(kLanguage, &language)) {
    unit.counts_from_one = counts_from_one(language);
    unit.column_major = column_major(language);
  }
  if (tag != kTagVariable) unit.after_root = static_cast<uint32_t>(r.offset());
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

bool read_value(uint16_t form, int64_t implicit, const Format& format, SectionReader* r,
                Value* value) {
  for (;;) {
    value->form = form;
    unsigned n = 0;  // the bytes of a number of a fixed size
    switch (form) {
      case kFormIndirect: {
        // The form is named in the entry; each step takes a byte.
        const uint64_t named = r->uleb();
        if (named == kFormImplicitConst || named > UINT16_MAX) return false;
        form = static_cast<uint16_t>(named);
        if (r->failed()) return false;
        continue;
      }
      case kFormFlagPresent: value->number = 1; return true;
      case kFormImplicitConst: value->number = static_cast<uint64_t>(implicit); return true;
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
      case kFormUdata:
      case kFormRefUdata:
      case kFormStrx:
      case kFormAddrx:
      case kFormLoclistx:
      case kFormRnglistx:
      case kFormGnuAddrIndex:
      case kFormGnuStrIndex: value->number = r->uleb(); return !r->failed();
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
      default: {
        const int size = form_size(form, format);
        if (size <= 0) return false;  // not defined
        n = static_cast<unsigned>(size);
        break;
      }
    }
    value->number = r->number(n);
    return !r->failed();
  }
}

bool Entries::read_values(uint32_t u, const Abbreviation& a, SectionReader* r, Entry* entry) {
  const Unit& unit = units_[u];
  entry->tag = a.tag;
  entry->children = a.children;
  entry->present = a.present;
  Value scratch;
  const AttributeSpec* const specs = tables_.specs().data();
  if (plain_) {
    for (uint32_t i = a.first_spec; i != a.first_spec + a.specs; ++i) {
      const AttributeSpec& s = specs[i];
      Value* into = s.slot == kNoSlot ? &scratch : &entry->values[s.slot];
      if (!read_value(s.form, s.implicit, unit.format, r, into)) return false;
    }
  } else {
    const Step* step = tables_.steps().data() + a.first_read;
    for (const Step* last = step + a.reads; step != last; ++step) {
      Value* into = step->slot == kNoSlot ? &scratch : &entry->values[step->slot];
      switch (step->kind) {
        case Step::kSkip: r->skip(step->bytes); break;
        case Step::kNumber:
          into->form = step->form;
          into->number = r->number(step->bytes);
          break;
        // The usual sizes, each read by code of its own.
        case Step::kNumber1:
          into->form = step->form;
          into->number = r->u8();
          break;
        case Step::kNumber2:
          into->form = step->form;
          into->number = r->u16();
          break;
        case Step::kNumber4:
          into->form = step->form;
          into->number = r->u32();
          break;
        case Step::kNumber8:
          into->form = step->form;
          into->number = r->u64();
          break;
        case Step::kBlock: {
          into->form = step->form;
          const uint64_t length = r->uleb();
          if (length > r->left()) return false;
          into->data = r->position();
          into->size = static_cast<uint32_t>(length);
          r->skip(static_cast<size_t>(length));
          break;
        }
        case Step::kConstant:
          into->form = step->form;
          into->number = static_cast<uint64_t>(specs[step->bytes].implicit);
          break;
        case Step::kValue:
          if (!read_value(step->form, 0, unit.format, r, into)) return false;
          break;
      }
    }
  }
  entry->end = static_cast<uint32_t>(r->offset());
  return !r->failed();
}

bool Entries::skip_values(uint32_t u, const Abbreviation& a, SectionReader* r) {
  if (plain_) {
    Entry entry;
    return read_values(u, a, r, &entry);
  }
  if (a.all_fixed) {
    r->skip(a.fixed);
    return !r->failed();
  }
  const Unit& unit = units_[u];
  Value scratch;
  const Step* step = tables_.steps().data() + a.first_skip;
  for (const Step* last = step + a.skips; step != last; ++step) {
    if (step->kind == Step::kSkip) {
      r->skip(step->bytes);
    } else if (!read_value(step->form, 0, unit.format, r, &scratch)) {
      return false;
    }
  }
  return !r->failed();
}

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

namespace {

// The .debug_str offset that a string index gives through the unit's
// string offsets; false for an index past them.
bool string_offset(const DebugSections& sections, const Value& index, const Unit& unit,
                   uint64_t* offset) {
  const uint64_t base = unit.str_offsets_base;
  const unsigned size = unit.format.offset_size;
  const std::string_view table = sections.str_offsets;
  if (base > table.size() || index.number >= (table.size() - base) / size) return false;
  *offset = read_number(table.data() + base + index.number * size, size, sections.big_endian);
  return true;
}

}  // namespace

bool name_text(const DebugSections& sections, const Value& value, const Unit& unit,
               const char** text) {
  switch (value.form) {
    case kFormString: *text = value.data; return true;  // its NUL found as it was read
    case kFormStrp: return section_name(sections.str, value.number, text);
    case kFormLineStrp: return section_name(sections.line_str, value.number, text);
    case kFormStrx:
    case kFormStrx1:
    case kFormStrx2:
    case kFormStrx3:
    case kFormStrx4:
    case kFormGnuStrIndex: {
      uint64_t offset;
      return string_offset(sections, value, unit, &offset) &&
             section_name(sections.str, offset, text);
    }
    case kFormStrpSup:
    case kFormGnuStrpAlt:
      *text = nullptr;  // in a supplementary file
      return true;
    default: return false;
  }
}

bool reference_to(const std::vector<Unit>& units, uint64_t info_size, const Value& value,
                  uint32_t u, Ref* ref) {
  const Unit& unit = units[u];
  switch (value.form) {
    case kFormRef1:
    case kFormRef2:
    case kFormRef4:
    case kFormRef8:
    case kFormRefUdata: {
      if (value.number >= unit.end - unit.start) return false;
      const auto offset = static_cast<uint32_t>(unit.start + value.number);
      if (offset < unit.dies) return false;
      *ref = {Ref::kEntry, u, offset};
      return true;
    }
    case kFormRefAddr: {
      if (value.number >= info_size) return false;
      const auto offset = static_cast<uint32_t>(value.number);
      auto it = std::upper_bound(units.begin(), units.end(), offset,
                                 [](uint32_t o, const Unit& x) { return o < x.start; });
      if (it == units.begin()) return false;
      --it;
      if (offset < it->dies || offset >= it->end) return false;
      *ref = {Ref::kEntry, static_cast<uint32_t>(it - units.begin()), offset};
      return true;
    }
    case kFormRefSig8:
    case kFormRefSup4:
    case kFormRefSup8:
    case kFormGnuRefAlt: *ref = {Ref::kElsewhere, 0, 0}; return true;
    default: return false;
  }
}

bool location_address(const DebugSections& sections, const Unit& unit, const Value& location,
                      bool* single, uint64_t* address) {
  *single = false;
  switch (location.form) {
    case kFormExprloc:
    case kFormBlock:
    case kFormBlock1:
    case kFormBlock2:
    case kFormBlock4: break;
    default: return true;  // a location list
  }
  if (location.size == 0) return true;
  const unsigned size = unit.format.address_size;
  const auto op = static_cast<uint8_t>(location.data[0]);
  if (op == kOpAddr) {
    if (location.size != 1 + size) return true;
    *address = read_number(location.data + 1, size, sections.big_endian);
    *single = true;
    return true;
  }
  if (op != kOpAddrx && op != kOpGnuAddrIndex) return true;
  SectionReader r(std::string_view(location.data, location.size), false, 1);
  const uint64_t index = r.uleb();
  if (r.failed()) return false;
  if (!r.at_end()) return true;
  const uint64_t base = unit.addr_base;
  const std::string_view table = sections.addr;
  if (base > table.size() || index >= (table.size() - base) / size) return false;
  *address = read_number(table.data() + base + index * size, size, sections.big_endian);
  *single = true;
  return true;
}

}  // namespace varloom
