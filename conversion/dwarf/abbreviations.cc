#include "conversion/dwarf/abbreviations.h"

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
    case kAtEncoding: return kEncoding;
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
    case kFormGnuStrIndex: return kVariableSize;
    default: return kUnknownForm;
  }
}

namespace {

// Reads an abbreviation after its code, up to its 0 0, passing each
// attribute's spec to |each|. Fails the reader when it is cut short or a
// form is not defined.
template <typename Each>
void read_abbreviation(SectionReader* r, const Format& format, uint64_t* tag, bool* children,
                       Each each) {
  *tag = r->uleb();
  *children = r->u8() != 0;
  while (!r->failed()) {
    const uint64_t attribute = r->uleb();
    const uint64_t form = r->uleb();
    if (attribute == 0 && form == 0) return;
    const int size = form_size(form, format);
    if (size == kUnknownForm) return r->fail();
    AttributeSpec spec{form == kFormFlagPresent ? 1 : 0, static_cast<uint16_t>(form),
                       static_cast<int16_t>(size), slot_of(attribute)};
    if (form == kFormImplicitConst) spec.implicit = static_cast<int64_t>(r->sleb());
    each(spec);
  }
}

bool is_block(uint64_t form) {
  return form == kFormExprloc || form == kFormBlock || form == kFormBlock1 || form == kFormBlock2 ||
         form == kFormBlock4;
}

}  // namespace

bool AbbreviationTables::open(uint64_t offset, const Format& format, uint32_t* table) {
  if (offset > section_.size()) return false;
  const uint64_t key = offset << 24 | uint64_t{format.address_size} << 16 |
                       uint64_t{format.offset_size} << 8 | format.ref_addr_size;
  if (const uint64_t* known = by_place_.find(key)) {
    *table = static_cast<uint32_t>(*known);
    return true;
  }
  // Calls |each(code, offset of its tag)| for each abbreviation up to a
  // code of 0 or the section's end, and returns where the table ends.
  const auto read_all = [&](auto each) {
    SectionReader r(section_, false, static_cast<size_t>(offset));
    while (!r.at_end()) {
      const uint64_t code = r.uleb();
      if (code == 0) break;
      each(code, r.offset());
      uint64_t tag;
      bool children;
      read_abbreviation(&r, format, &tag, &children, [](const AttributeSpec&) {});
    }
    return r.failed() ? SIZE_MAX : r.offset();
  };
  size_t count = 0;
  uint64_t least = UINT64_MAX;
  uint64_t most = 0;
  const size_t end = read_all([&](uint64_t code, size_t) {
    ++count;
    least = std::min(least, code);
    most = std::max(most, code);
  });
  if (end == SIZE_MAX) return false;
  Table t{count == 0 ? 1 : least, 0, 0, format, true};
  // Codes near 1 to the number of abbreviations, as compilers write them,
  // are looked up in an array; others by a binary search.
  if (count == 0 || most - least < 2 * static_cast<uint64_t>(count) + 64) {
    t.base = static_cast<uint32_t>(slots_.size());
    t.count = count == 0 ? 0 : static_cast<uint32_t>(most - least + 1);
    slots_.resize(slots_.size() + t.count, 0);
    read_all([&](uint64_t code, size_t at) {
      uint32_t* slot = &slots_[t.base + (code - t.least)];
      if (*slot != 0) return;
      if (at + 1 < kCompiled) {
        *slot = static_cast<uint32_t>(at + 1);
      } else {
        compile(format, slot, at);
      }
    });
  } else {
    t.dense = false;
    t.base = static_cast<uint32_t>(sparse_.size());
    read_all([&](uint64_t code, size_t at) {
      sparse_.emplace_back(code, at + 1 < kCompiled ? static_cast<uint32_t>(at + 1) : 0);
      if (at + 1 >= kCompiled) compile(format, &sparse_.back().second, at);
    });
    const auto first = sparse_.begin() + t.base;
    std::stable_sort(first, sparse_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    sparse_.erase(std::unique(first, sparse_.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  sparse_.end());
    t.count = static_cast<uint32_t>(sparse_.end() - first);
  }
  *table = static_cast<uint32_t>(tables_.size());
  tables_.push_back(t);
  by_place_.add(key, *table);
  spans_.emplace_back(static_cast<uint32_t>(offset), static_cast<uint32_t>(end));
  return true;
}

const Abbreviation* AbbreviationTables::compile(const Format& format, uint32_t* slot, size_t at) {
  SectionReader r(section_, false, at);
  Abbreviation a{};
  a.first_spec = static_cast<uint32_t>(specs_.size());
  read_abbreviation(&r, format, &a.tag, &a.children,
                    [this](const AttributeSpec& spec) { specs_.push_back(spec); });
  a.specs = static_cast<uint32_t>(specs_.size() - a.first_spec);
  AttributeSpec* const specs = specs_.data() + a.first_spec;
  // A slot filled twice keeps the later value, as reading in order would:
  // the earlier one is only stepped over.
  uint32_t seen = 0;
  for (uint32_t i = a.specs; i-- > 0;) {
    if (specs[i].slot == kNoSlot) continue;
    const uint32_t bit = uint32_t{1} << specs[i].slot;
    if (seen & bit) specs[i].slot = kNoSlot;
    seen |= bit;
  }
  a.present = seen;
  // The programs: runs of values of fixed sizes that no slot keeps are one
  // step, values of no bytes that no slot keeps none.
  const auto program = [&](bool keep, uint32_t* first, uint32_t* count) {
    *first = static_cast<uint32_t>(steps_.size());
    for (uint32_t i = 0; i < a.specs; ++i) {
      const AttributeSpec& s = specs[i];
      const Slot kept = keep ? s.slot : kNoSlot;
      Step step{Step::kValue, kept, s.form, 0};
      if (kept == kNoSlot && s.size >= 0) {
        if (s.size == 0) continue;
        if (steps_.size() > *first && steps_.back().kind == Step::kSkip &&
            steps_.back().bytes <= UINT32_MAX - 16) {
          steps_.back().bytes += static_cast<uint32_t>(s.size);
          continue;
        }
        step = {Step::kSkip, kNoSlot, s.form, static_cast<uint32_t>(s.size)};
      } else if (s.form == kFormFlagPresent || s.form == kFormImplicitConst) {
        step = {Step::kConstant, kept, s.form, a.first_spec + i};
      } else if (s.size >= 0 && s.form != kFormData16) {
        const Step::Kind kinds[] = {Step::kNumber, Step::kNumber1, Step::kNumber2,
                                    Step::kNumber, Step::kNumber4, Step::kNumber,
                                    Step::kNumber, Step::kNumber,  Step::kNumber8};
        step = {kinds[s.size], kept, s.form, static_cast<uint32_t>(s.size)};
      } else if (kept != kNoSlot && (s.form == kFormExprloc || s.form == kFormBlock)) {
        step.kind = Step::kBlock;
      }
      steps_.push_back(step);
    }
    *count = static_cast<uint32_t>(steps_.size() - *first);
  };
  program(true, &a.first_read, &a.reads);
  program(false, &a.first_skip, &a.skips);
  uint64_t fixed = 0;
  a.all_fixed = true;
  a.layout = UINT32_MAX;
  VariableLayout v{};
  bool direct = a.tag == kTagVariable;
  bool past = false;  // the location
  int64_t after = 0;  // the fixed bytes after it; -1: no fixed number
  for (uint32_t i = 0; i < a.specs; ++i) {
    const AttributeSpec& spec = specs[i];
    const Slot slot = spec.slot;
    const bool needed = slot == kName || slot == kLinkageName || slot == kMipsLinkageName ||
                        slot == kType || slot == kSpecification || slot == kAbstractOrigin;
    if (past) {
      if (needed) direct = false;
      if (spec.size < 0 || after < 0) {
        after = -1;
      } else {
        after += spec.size;
      }
    } else if (slot == kLocation) {
      direct = direct && a.all_fixed && fixed <= INT32_MAX && is_block(spec.form);
      v.location_at = static_cast<uint32_t>(fixed);
      v.location_form = spec.form;
      past = true;
    } else if (needed) {
      direct = direct && spec.size > 0 && v.places < 6;
      if (direct) {
        v.place[v.places++] = {static_cast<uint32_t>(fixed), spec.form,
                               static_cast<uint8_t>(spec.size), slot};
      }
    }
    if (spec.size < 0) a.all_fixed = false;
    fixed += spec.size > 0 ? static_cast<uint64_t>(spec.size) : 0;
  }
  if (direct && past) {
    v.after_location = after <= INT32_MAX ? static_cast<int32_t>(after) : -1;
    a.layout = static_cast<uint32_t>(layouts_.size());
    layouts_.push_back(v);
  }
  if (fixed > UINT32_MAX) a.all_fixed = false;
  a.fixed = static_cast<uint32_t>(std::min<uint64_t>(fixed, UINT32_MAX));
  compiled_.push_back(std::make_unique<Abbreviation>(a));
  *slot = kCompiled + static_cast<uint32_t>(compiled_.size() - 1);
  return compiled_.back().get();
}

uint32_t* AbbreviationTables::slot_of_code(uint32_t table, uint64_t code) {
  const Table& t = tables_[table];
  if (t.dense) {
    if (code < t.least || code - t.least >= t.count) return nullptr;
    return &slots_[t.base + (code - t.least)];
  }
  const auto first = sparse_.begin() + t.base;
  const auto last = first + t.count;
  const auto it = std::lower_bound(first, last, std::make_pair(code, uint32_t{0}));
  return it == last || it->first != code ? nullptr : &it->second;
}

bool AbbreviationTables::specs_of(uint32_t table, uint64_t code, std::vector<AttributeSpec>* specs,
                                  uint64_t* tag, bool* children) {
  specs->clear();
  const uint32_t* slot = slot_of_code(table, code);
  if (!slot || *slot == 0) return false;
  if (*slot >= kCompiled) {
    const Abbreviation& a = *compiled_[*slot - kCompiled];
    specs->assign(specs_.begin() + a.first_spec, specs_.begin() + a.first_spec + a.specs);
    *tag = a.tag;
    *children = a.children;
    return true;
  }
  SectionReader r(section_, false, *slot - 1);
  read_abbreviation(&r, tables_[table].format, tag, children,
                    [specs](const AttributeSpec& spec) { specs->push_back(spec); });
  uint32_t seen = 0;
  for (size_t i = specs->size(); i-- > 0;) {
    AttributeSpec& s = (*specs)[i];
    if (s.slot == kNoSlot) continue;
    const uint32_t bit = uint32_t{1} << s.slot;
    if (seen & bit) s.slot = kNoSlot;
    seen |= bit;
  }
  return !r.failed();
}

bool AbbreviationTables::apart() {
  if (!std::is_sorted(spans_.begin(), spans_.end())) std::sort(spans_.begin(), spans_.end());
  for (size_t i = 1; i < spans_.size(); ++i) {
    const auto& [start, end] = spans_[i - 1];
    if (spans_[i].first != start && spans_[i].first < std::max(end, start + 1)) return false;
  }
  return true;
}

}  // namespace varloom
