#include "conversion/dwarf/abbreviations.h"

#include <algorithm>

#include "conversion/dwarf/codes.h"
#include "conversion/dwarf/section_reader.h"

namespace varloom {

Slot slot_of(uint64_t attribute) {
  switch (attribute) {
    case kAtLocation: return kLocation;
    case kAtName: return kName;
    case kAtOrdering: return kOrdering;
    case kAtByteSize: return kByteSize;
    case kAtBitSize: return kBitSize;
    case kAtLanguage: return kLanguage;
    case kAtLowerBound: return kLowerBound;
    case kAtBitStride: return kBitStride;
    case kAtUpperBound: return kUpperBound;
    case kAtAbstractOrigin: return kAbstractOrigin;
    case kAtArtificial: return kArtificial;
    case kAtCount: return kCount;
    case kAtDataMemberLocation: return kDataMemberLocation;
    case kAtDeclaration: return kDeclaration;
    case kAtExternal: return kExternal;
    case kAtSpecification: return kSpecification;
    case kAtType: return kType;
    case kAtByteStride: return kByteStride;
    case kAtSignature: return kSignature;
    case kAtDataBitOffset: return kDataBitOffset;
    case kAtLinkageName: return kLinkageName;
    case kAtStrOffsetsBase: return kStrOffsetsBase;
    case kAtAddrBase:
    case kAtGnuAddrBase: return kAddrBase;
    case kAtMipsLinkageName: return kMipsLinkageName;
    default: return kNoSlot;
  }
}

int form_size(uint64_t form, const Format& format) {
  switch (form) {
    case kFormFlagPresent:
    case kFormImplicitConst: return 0;
    case kFormData1:
    case kFormRef1:
    case kFormFlag:
    case kFormStrx1:
    case kFormAddrx1: return 1;
    case kFormData2:
    case kFormRef2:
    case kFormStrx2:
    case kFormAddrx2: return 2;
    case kFormStrx3:
    case kFormAddrx3: return 3;
    case kFormData4:
    case kFormRef4:
    case kFormStrx4:
    case kFormAddrx4:
    case kFormRefSup4: return 4;
    case kFormData8:
    case kFormRef8:
    case kFormRefSig8:
    case kFormRefSup8: return 8;
    case kFormData16: return 16;
    case kFormAddr: return format.address_size;
    case kFormRefAddr: return format.ref_addr_size;
    case kFormStrp:
    case kFormSecOffset:
    case kFormLineStrp:
    case kFormStrpSup:
    case kFormGnuRefAlt:
    case kFormGnuStrpAlt: return format.offset_size;
    case kFormBlock1:
    case kFormBlock2:
    case kFormBlock4:
    case kFormBlock:
    case kFormExprloc:
    case kFormString:
    case kFormSdata:
    case kFormUdata:
    case kFormRefUdata:
    case kFormIndirect:
    case kFormStrx:
    case kFormAddrx:
    case kFormLoclistx:
    case kFormRnglistx:
    case kFormGnuAddrIndex:
    case kFormGnuStrIndex: return kOwnSize;
    default: return kUnknownForm;
  }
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
  if (offset > section_.size()) return false;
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
    Abbreviation a{r.uleb(), static_cast<uint32_t>(specs_.size()), 0, 0, 0, 0, 0, 0, false};
    if (a.code == 0) break;
    a.tag = static_cast<uint16_t>(std::min<uint64_t>(r.uleb(), 0xFFFF));
    a.children = r.u8() != 0;
    for (;;) {
      const uint64_t attribute = r.uleb();
      const uint64_t form = r.uleb();
      if (r.failed()) return false;
      if (attribute == 0 && form == 0) break;
      const int size = form_size(form, format);
      if (size == kUnknownForm) return false;
      AttributeSpec spec{1, 0, static_cast<uint16_t>(form), slot_of(attribute),
                         static_cast<int8_t>(size)};
      if (form == kFormImplicitConst) spec.implicit = static_cast<int64_t>(r.sleb());
      specs_.push_back(spec);
    }
    arrange(&a);
    sorted = sorted && (abbreviations_.size() == first || abbreviations_.back().code < a.code);
    abbreviations_.push_back(a);
  }
  // A table read again for another format has its bytes already.
  const bool again = (starts_[offset / 64] >> (offset % 64) & 1) != 0;
  if (r.failed() || (!again && !claim(offset, r.offset()))) return false;
  starts_[offset / 64] |= uint64_t{1} << (offset % 64);
  if (!sorted) {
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
  for (size_t i = specs_.size(); i-- > a->first;) {
    Slot& slot = specs_[i].slot;
    if (slot == kNoSlot) continue;
    if ((a->present >> slot & 1) != 0) slot = kNoSlot;
    a->present |= uint32_t{1} << slot;
  }
  // The kept values of the fixed sizes that come first are read by their
  // places; of the others those in turn that take bytes or fill a slot.
  size_t kept = a->first;
  size_t i = a->first;
  uint64_t bytes = 0;
  for (; !plain_ && i < specs_.size() && bytes <= UINT32_MAX - 16; ++i) {
    AttributeSpec& s = specs_[i];
    if (s.size < 0 || (s.size > 8 && s.slot != kNoSlot)) break;
    s.at = static_cast<uint32_t>(bytes);
    bytes += static_cast<uint64_t>(s.size);
    if (s.slot != kNoSlot) specs_[kept++] = s;
  }
  a->fixed = static_cast<uint8_t>(kept - a->first);
  a->fixed_bytes = static_cast<uint32_t>(bytes);
  const bool located =
      !plain_ && i < specs_.size() && specs_[i].slot == kLocation && specs_[i].form == kFormExprloc;
  a->after_location = located ? 0 : kNoAfter;
  for (size_t k = i + 1; k < specs_.size() && a->after_location != kNoAfter; ++k) {
    const int size = specs_[k].size;
    const bool fixed =
        size >= 0 && specs_[k].slot == kNoSlot && a->after_location <= UINT32_MAX - 16;
    a->after_location = fixed ? a->after_location + size : kNoAfter;
  }
  for (; i < specs_.size(); ++i) {
    if (specs_[i].slot != kNoSlot || specs_[i].size != 0) specs_[kept++] = specs_[i];
  }
  specs_.resize(kept);
  a->specs = static_cast<uint32_t>(kept - a->first);
}

const Abbreviation* AbbreviationTables::search(const AbbreviationTable& table,
                                               uint64_t code) const {
  const auto first = abbreviations_.begin() + table.first;
  const auto last = first + table.count;
  const auto it = std::lower_bound(first, last, code,
                                   [](const Abbreviation& a, uint64_t c) { return a.code < c; });
  return it != last && it->code == code ? &*it : nullptr;
}

bool AbbreviationTables::claim(size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    uint64_t& word = claimed_[i / 64];
    const uint64_t bit = uint64_t{1} << (i % 64);
    if ((word & bit) != 0) return false;
    word |= bit;
  }
  return true;
}

}  // namespace varloom
