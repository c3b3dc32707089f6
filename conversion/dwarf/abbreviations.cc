/*
 * Reads the abbreviation tables of a DWARF section into two flat arrays, one of abbreviations and
 * one of their attributes, which tables and abbreviations refer to by index, so that growing the
 * arrays breaks no reference. Opening a table looks it up by offset and format first; a new one is
 * parsed, each abbreviation's attributes being sized by form, given slots and compacted at the
 * array's end before the next is read. Its bytes are then claimed against overlap, its codes
 * sorted where needed, and its range recorded for later units.
 */
#include "conversion/dwarf/abbreviations.h"

#include <algorithm>
#include <iterator>

#include "conversion/dwarf/codes.h"
#include "conversion/dwarf/section_reader.h"

namespace varloom {

// The index in the list is the slot, so its order must match the constants in the header:
// kAtLocation stands at index 6, which is kLocation.
Slot slot_of(uint64_t attribute) {
  // The attribute of each slot, in their order.
  static constexpr uint32_t kKept[kSlotCount] = {
      kAtName,          kAtLinkageName,    kAtMipsLinkageName,    kAtType,
      kAtSpecification, kAtAbstractOrigin, kAtLocation,           kAtByteSize,
      kAtBitSize,       kAtDataBitOffset,  kAtDataMemberLocation, kAtArtificial,
      kAtDeclaration,   kAtExternal,       kAtLowerBound,         kAtUpperBound,
      kAtCount,         kAtSignature,      kAtStrOffsetsBase,     kAtAddrBase,
      kAtLanguage,      kAtOrdering,       kAtByteStride,         kAtBitStride,
      kAtEncoding};
  // The GNU attribute shares a slot with kAtAddrBase, so an abbreviation with both keeps the
  // later.
  if (attribute == kAtGnuAddrBase) return kAddrBase;
  for (Slot slot = 0; slot < kSlotCount; ++slot) {
    if (kKept[slot] == attribute) return slot;
  }
  return kNoSlot;
}

int form_size(uint64_t form, const Format& format) {
  // By form, from 0 to DW_FORM_addrx4: its bytes; A, O or R, the unit's
  // address, offset or DW_FORM_ref_addr size; V, as many as the value says;
  // U, not defined.
  constexpr int U = kUnknownForm, V = kOwnSize, A = -3, O = -4, R = -5;
  static constexpr int kSizes[] = {U, A, U, V, V, 2, 4, 8, V, V, V, 1, 1, V, O,  V,  // 0x00 to 0x0f
                                   R, 1, 2, 4, 8, V, V, O, V, 0, V, V, 4, O, 16, O,  // 0x10 to 0x1f
                                   8, 0, V, V, 8, 1, 2, 3, 4, 1, 2, 3, 4};           // 0x20 to 0x2c
  int size = U;
  // The list ends at 0x2c; the GNU forms lie beyond it and are matched by name.
  if (form < std::size(kSizes)) {
    size = kSizes[form];
  } else if (form == kFormGnuAddrIndex || form == kFormGnuStrIndex) {
    size = V;
  } else if (form == kFormGnuRefAlt || form == kFormGnuStrpAlt) {
    size = O;
  }
  // A, O and R are replaced here by the format's sizes; kOwnSize and kUnknownForm pass through
  // unchanged.
  return size == A   ? format.address_size
         : size == O ? format.offset_size
         : size == R ? format.ref_addr_size
                     : size;
}

// Each abbreviation takes at least 5 bytes (code, tag, children flag, 0 0)
// and no two tables share one: room for those of one format is reserved at
// once.
AbbreviationTables::AbbreviationTables(std::string_view section, bool plain)
    : section_(section),
      plain_(plain),
      claimed_(section.size() / 64 + 1, 0),
      starts_(section.size() / 64 + 1, 0) {
  abbreviations_.reserve(section.size() / 5);
}

bool AbbreviationTables::open(uint64_t offset, const Format& format, AbbreviationTable* table) {
  // An offset equal to the section's size passes and gives an empty table.
  if (offset > section_.size()) return false;
  // The format is part of the key because sizes and places depend on it: one offset opened for two
  // formats gives two tables.
  const uint64_t key = offset << 24 | uint64_t{format.address_size} << 16 |
                       uint64_t{format.offset_size} << 8 | format.ref_addr_size;
  if (const uint64_t* known = tables_.find(key)) {
    *table = {static_cast<uint32_t>(*known >> 32), static_cast<uint32_t>(*known)};
    return true;
  }
  const auto first = static_cast<uint32_t>(abbreviations_.size());
  bool sorted = true;
  SectionReader r(section_, false, static_cast<size_t>(offset));
  while (!r.at_end()) {
    Abbreviation a{r.uleb(), static_cast<uint32_t>(attributes_.size()), 0, 0, kNoAfter, 0, 0, 0,
                   false};
    if (a.code == 0) break;
    // Capped, not cut to 16 bits, so that a tag such as 0x10034 can't pass for 0x34.
    a.tag = static_cast<uint16_t>(std::min<uint64_t>(r.uleb(), 0xFFFF));
    a.children = r.u8() != 0;
    for (;;) {
      const uint64_t attribute = r.uleb();
      const uint64_t form = r.uleb();
      // Tested before the pair is used, so that a cut pair counts neither as the end nor as a
      // form.
      if (r.failed()) return false;
      if (attribute == 0 && form == 0) break;
      const int size = form_size(form, format);
      if (size == kUnknownForm) return false;
      Attribute read{1, 0, static_cast<uint16_t>(form), slot_of(attribute),
                     static_cast<int8_t>(size)};
      // The value stands in the table itself, so it must be read here to reach the next pair.
      if (form == kFormImplicitConst) read.implicit = static_cast<int64_t>(r.sleb());
      attributes_.push_back(read);
    }
    if (attributes_.size() != a.first) arrange(&a);
    // Strictly rising codes only: an equal code also clears the flag, so that duplicates reach the
    // removal below.
    sorted = sorted && (abbreviations_.size() == first || abbreviations_.back().code < a.code);
    abbreviations_.push_back(a);
  }
  // A table read again for another format has its bytes already.
  const bool again = (starts_[offset / 64] >> (offset % 64) & 1) != 0;
  if (r.failed() || (!again && !claim(offset, r.offset()))) return false;
  starts_[offset / 64] |= uint64_t{1} << (offset % 64);
  if (!sorted) {
    // Stability keeps equal codes in the order read, so the first survives: codes 1, 3, 1 become
    // 1, 1, 3, then 1, 3.
    std::stable_sort(abbreviations_.begin() + first, abbreviations_.end(),
                     [](const Abbreviation& x, const Abbreviation& y) { return x.code < y.code; });
    abbreviations_.erase(
        std::unique(abbreviations_.begin() + first, abbreviations_.end(),
                    [](const Abbreviation& x, const Abbreviation& y) { return x.code == y.code; }),
        abbreviations_.end());
  }
  *table = {first, static_cast<uint32_t>(abbreviations_.size() - first)};
  tables_.add(key, uint64_t{table->first} << 32 | table->count);
  return true;
}

void AbbreviationTables::arrange(Abbreviation* a) {
  // A slot filled twice keeps the later value.
  for (size_t i = attributes_.size(); i-- > a->first;) {
    Slot& slot = attributes_[i].slot;
    if (slot == kNoSlot) continue;
    const uint32_t bit = uint32_t{1} << slot;
    // Going backwards, a bit already set means that a later attribute has the slot; this one
    // remains only for its bytes.
    if ((a->present & bit) != 0) slot = kNoSlot;
    a->present |= bit;
  }
  // The kept values of the fixed sizes that come first are read by their
  // places, by slot; of the others those in turn that take bytes or fill a
  // slot.
  size_t kept = a->first;
  size_t i = a->first;
  uint64_t bytes = 0;
  // A step adds 16 bytes at most, so the bound keeps the sum within 32 bits.
  for (; !plain_ && i < attributes_.size() && bytes <= UINT32_MAX - 16; ++i) {
    Attribute& s = attributes_[i];
    if (s.size < 0 || (s.size > 8 && s.slot != kNoSlot)) break;
    // With forms of 4, 1 and 4 bytes, the middle one not kept, the values lie at 0 and 5 and
    // |fixed_bytes| is 9.
    s.at = static_cast<uint32_t>(bytes);
    bytes += static_cast<uint64_t>(s.size);
    if (s.slot != kNoSlot) attributes_[kept++] = s;
  }
  a->fixed = static_cast<uint8_t>(kept - a->first);
  // Order by slot is free here, as each value carries its own place.
  std::sort(attributes_.begin() + a->first, attributes_.begin() + static_cast<std::ptrdiff_t>(kept),
            [](const Attribute& x, const Attribute& y) { return x.slot < y.slot; });
  a->fixed_bytes = static_cast<uint32_t>(bytes);
  const bool located = !plain_ && i < attributes_.size() && attributes_[i].slot == kLocation &&
                       attributes_[i].form == kFormExprloc;
  a->after_location = located ? 0 : kNoAfter;
  // Adds up the sizes after the location; the first attribute that is kept or sizes itself ends
  // the sum with kNoAfter.
  for (size_t k = i + 1; k < attributes_.size() && a->after_location != kNoAfter; ++k) {
    const Attribute& next = attributes_[k];
    const bool fixed =
        next.size >= 0 && next.slot == kNoSlot && a->after_location <= UINT32_MAX - 16;
    a->after_location = fixed ? a->after_location + static_cast<uint8_t>(next.size) : kNoAfter;
  }
  for (; i < attributes_.size(); ++i) {
    // |kept| never passes |i|, so compacting in place overwrites nothing still to be read.
    if (attributes_[i].slot != kNoSlot || attributes_[i].size != 0)
      attributes_[kept++] = attributes_[i];
  }
  attributes_.resize(kept);
  a->attributes = static_cast<uint32_t>(kept - a->first);
}

// Serves find() when the code isn't at its distance from the table's first code; relies on the
// codes being sorted and unique.
const Abbreviation* AbbreviationTables::search(const AbbreviationTable& table,
                                               uint64_t code) const {
  const auto first = abbreviations_.begin() + table.first;
  const auto last = first + table.count;
  const auto it = std::lower_bound(first, last, code,
                                   [](const Abbreviation& a, uint64_t c) { return a.code < c; });
  return it != last && it->code == code ? &*it : nullptr;
}

bool AbbreviationTables::claim(size_t from, size_t to) {
  for (size_t i = from; i < to;) {  // up to 64 bytes a step, those of one word
    const size_t n = std::min<size_t>(64 - i % 64, to - i);
    // A whole word is a case of its own, since shifting a 64-bit value by 64 is undefined. Bytes
    // 70 to 200 take steps of 58, 64 and 8.
    const uint64_t bits = (n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1) << (i % 64);
    if ((claimed_[i / 64] & bits) != 0) return false;
    claimed_[i / 64] |= bits;
    i += n;
  }
  return true;
}

}  // namespace varloom
