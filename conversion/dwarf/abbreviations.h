// Abbreviation tables of .debug_abbrev, as the entries of a unit need them:
//
//   table          abbreviations up to a code of 0, or the section's end
//   abbreviation   code (ULEB128, not 0), tag (ULEB128), children flag (a
//                  byte, 0 for none), then (attribute, form) pairs of
//                  ULEB128 numbers, each DW_FORM_implicit_const followed by
//                  its value (SLEB128), up to the pair 0 0
//
// A table is read whole when a unit first opens it, so that one that cannot
// be read is refused at once, but it keeps only where each code's
// abbreviation starts (4 bytes a code); an abbreviation is compiled when an
// entry first uses it. The first of equal codes counts.
#ifndef VARLOOM_CONVERSION_DWARF_ABBREVIATIONS_H_
#define VARLOOM_CONVERSION_DWARF_ABBREVIATIONS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "conversion/dwarf/offset_map.h"

namespace varloom {

// The sizes that a unit's header fixes, on which forms' sizes depend.
struct Format {
  uint8_t address_size = 4;
  uint8_t offset_size = 4;    // 8 in 64-bit DWARF
  uint8_t ref_addr_size = 4;  // the address size in DWARF 2, else the offset size
};

// The attributes that the reader keeps of an entry, each in a slot.
enum Slot : uint8_t {
  kName,
  kLinkageName,
  kMipsLinkageName,
  kType,
  kSpecification,
  kAbstractOrigin,
  kLocation,
  kByteSize,
  kBitSize,
  kDataBitOffset,
  kDataMemberLocation,
  kArtificial,
  kDeclaration,
  kExternal,
  kLowerBound,
  kUpperBound,
  kCount,
  kSignature,
  kStrOffsetsBase,
  kAddrBase,
  kLanguage,
  kOrdering,
  kByteStride,
  kBitStride,
  kEncoding,
  kSlotCount,
  kNoSlot = 0xff,
};

// The slot of DW_AT_* |attribute|; kNoSlot for one not kept.
Slot slot_of(uint64_t attribute);

// The bytes that a value of |form| takes in |format|: kVariableSize when
// the value itself says, kUnknownForm for a form that DWARF does not define.
constexpr int kVariableSize = -1;
constexpr int kUnknownForm = -2;
int form_size(uint64_t form, const Format& format);

// One attribute of an abbreviation.
struct AttributeSpec {
  int64_t implicit;  // DW_FORM_implicit_const's value
  uint16_t form;
  int16_t size;  // form_size()
  Slot slot;     // kNoSlot where a later attribute fills the same slot
};

// One step of a compiled abbreviation: every step reads at least a byte,
// or fills a slot that no other step fills.
struct Step {
  enum Kind : uint8_t {
    kSkip,     // |bytes| bytes
    kNumber,   // a number of |bytes| bytes into |slot|
    kNumber1,  // ... of 1, 2, 4 or 8 bytes
    kNumber2,
    kNumber4,
    kNumber8,
    kConstant,  // the value that the form gives: 1, or spec |bytes|'s implicit constant
    kBlock,     // a block or expression of a ULEB128 length into |slot|
    kValue,     // a value of a size that it says itself, into |slot| or none
  };
  Kind kind;
  Slot slot;
  uint16_t form;
  uint32_t bytes;
};

struct Abbreviation {
  uint64_t tag;
  bool children;
  bool all_fixed;    // every value of a size that the form gives
  uint32_t fixed;    // their sum then
  uint32_t present;  // the slots it fills, a bit each
  uint32_t first_spec;
  uint32_t specs;
  uint32_t first_read;  // the steps that read every slot
  uint32_t reads;
  uint32_t first_skip;  // the steps that step over the values
  uint32_t skips;
  uint32_t layout;  // its VariableLayout; UINT32_MAX for none
};

// Where the values of a DW_TAG_variable lie when its abbreviation fixes
// them, so that they can be read without the others: its location, a
// block, after values of fixed sizes only, and those of its names, type,
// specification and abstract origin before it, each of a fixed size.
struct VariableLayout {
  struct Place {
    uint32_t at;  // after the code
    uint16_t form;
    uint8_t size;
    Slot slot;
  };
  uint32_t location_at;
  uint16_t location_form;
  int32_t after_location;  // the bytes of the values after it, -1 for no fixed number
  uint32_t places;
  Place place[6];
};

class AbbreviationTables {
 public:
  explicit AbbreviationTables(std::string_view section) : section_(section) {}

  // Opens the table at |offset| for |format| into |*table|, reading it
  // whole the first time. False when it lies outside the section, an
  // abbreviation is cut short or has a form that is not defined. Throws
  // std::bad_alloc when memory runs out.
  bool open(uint64_t offset, const Format& format, uint32_t* table);

  // The abbreviation of |code| in |table|; nullptr when it has none.
  const Abbreviation* find(uint32_t table, uint64_t code) {
    const Table& t = tables_[table];
    uint32_t* slot = nullptr;
    if (t.dense) {
      if (code < t.least || code - t.least >= t.count) return nullptr;
      slot = &slots_[t.base + (code - t.least)];
    } else if (!(slot = slot_of_code(table, code))) {
      return nullptr;
    }
    if (*slot >= kCompiled) return compiled_[*slot - kCompiled].get();
    if (*slot == 0) return nullptr;
    return compile(t.format, slot, *slot - 1);
  }
  // The slot of |code| in |table|; nullptr for none.
  uint32_t* slot_of_code(uint32_t table, uint64_t code);

  // The attributes of |code|'s abbreviation in |table|, read from its text
  // without compiling it, into |*specs|: a slot that two fill is the
  // later's. False when it has none.
  bool specs_of(uint32_t table, uint64_t code, std::vector<AttributeSpec>* specs, uint64_t* tag,
                bool* children);

  // False when two tables opened share bytes without starting at one
  // place: each abbreviation belongs to one table, so that compiling them
  // is linear in the section.
  bool apart();

  const VariableLayout* layout(const Abbreviation& a) const {
    return a.layout == UINT32_MAX ? nullptr : &layouts_[a.layout];
  }
  const std::vector<AttributeSpec>& specs() const { return specs_; }
  const std::vector<Step>& steps() const { return steps_; }

 private:
  // A code's slot: 0, no abbreviation; below kCompiled, 1 + its tag's
  // offset in the section; from kCompiled on, kCompiled + its index in
  // compiled_.
  static constexpr uint32_t kCompiled = uint32_t{1} << 31;
  struct Table {
    uint64_t least;  // the least code
    uint32_t base;   // its first slot in slots_ or sparse_
    uint32_t count;
    Format format;
    bool dense;
  };
  const Abbreviation* compile(const Format& format, uint32_t* slot, size_t at);

  const std::string_view section_;
  std::vector<Table> tables_;
  OffsetMap by_place_;  // (offset, format) -> table
  std::vector<uint32_t> slots_;
  std::vector<std::pair<uint64_t, uint32_t>> sparse_;    // (code, slot), sorted per table
  std::vector<std::pair<uint32_t, uint32_t>> spans_;     // [start, end) of each table read
  std::vector<std::unique_ptr<Abbreviation>> compiled_;  // each stays while later ones come
  std::vector<AttributeSpec> specs_;
  std::vector<Step> steps_;
  std::vector<VariableLayout> layouts_;
};

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_DWARF_ABBREVIATIONS_H_
