// Abbreviation tables of .debug_abbrev, as the entries of a unit need them:
//
//   table          abbreviations up to a code of 0, or the section's end
//   abbreviation   code (ULEB128, not 0), tag (ULEB128), children flag (a
//                  byte, 0 for none), then (attribute, form) pairs of
//                  ULEB128 numbers, each DW_FORM_implicit_const followed by
//                  its value (SLEB128), up to the pair 0 0
//
// A table is read whole when a unit first opens it, for the unit's format.
// The first of equal codes counts. Of an abbreviation's attributes only
// those are kept that take bytes of an entry of other sizes than the form
// gives, or whose values the reader keeps, so that reading an entry costs
// time linear in its bytes however many attributes of fixed sizes or of no
// bytes (DW_FORM_flag_present, DW_FORM_implicit_const) it has.
#ifndef VARLOOM_CONVERSION_DWARF_ABBREVIATIONS_H_
#define VARLOOM_CONVERSION_DWARF_ABBREVIATIONS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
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
using Slot = uint8_t;
constexpr Slot kName = 0, kLinkageName = 1, kMipsLinkageName = 2, kType = 3, kSpecification = 4,
               kAbstractOrigin = 5, kLocation = 6, kByteSize = 7, kBitSize = 8, kDataBitOffset = 9,
               kDataMemberLocation = 10, kArtificial = 11, kDeclaration = 12, kExternal = 13,
               kLowerBound = 14, kUpperBound = 15, kCount = 16, kSignature = 17,
               kStrOffsetsBase = 18, kAddrBase = 19, kLanguage = 20, kOrdering = 21,
               kByteStride = 22, kBitStride = 23, kEncoding = 24, kSlotCount = 25, kNoSlot = 0xff;

// The slot of DW_AT_* |attribute|; kNoSlot for one not kept.
Slot slot_of(uint64_t attribute);

// The bytes that a value of |form| takes in |format|: kOwnSize when the
// value itself says, kUnknownForm for a form that DWARF does not define.
constexpr int kOwnSize = -1;
constexpr int kUnknownForm = -2;
int form_size(uint64_t form, const Format& format);

// An attribute of an abbreviation as it is read.
struct Attribute {
  int64_t implicit;  // the value of a form of no bytes
  uint32_t at;       // where the value lies, in an abbreviation's fixed values
  uint16_t form;
  Slot slot;    // kNoSlot also where a later attribute fills the same slot
  int8_t size;  // form_size(), 8 at most where it is fixed
};

// An entry's values are those of attributes [first, first + attributes):
// of them the first |fixed| are kept values at places in its first
// |fixed_bytes| bytes, each value there of a size that the form gives; the others follow
// in their order. When the next one is a location, DW_FORM_exprloc, and
// those after it are of sizes that their forms give and none is kept,
// |after_location| is their bytes.
struct Abbreviation {
  uint64_t code;
  uint32_t first;
  uint32_t attributes;
  uint32_t fixed_bytes;
  uint32_t after_location;  // kNoAfter where not
  uint32_t present;         // the slots it fills, a bit each
  uint16_t tag;             // 0xFFFF for any tag above it
  uint8_t fixed;            // a slot each at most
  bool children;
};
constexpr uint32_t kNoAfter = UINT32_MAX;

// A table: abbreviations [first, first + count) of AbbreviationTables, by
// their codes.
struct AbbreviationTable {
  uint32_t first = 0;
  uint32_t count = 0;
};

class AbbreviationTables {
 public:
  // With |plain|, no values lie at places: each is read after the one
  // before, to the same values.
  AbbreviationTables(std::string_view section, bool plain);

  // Opens the table at |offset| for |format| into |*table|, reading it the
  // first time. False when it lies outside the section, an abbreviation is
  // cut short or has a form that DWARF does not define, or it shares bytes
  // with a table opened before at another offset. Throws std::bad_alloc
  // when memory runs out.
  bool open(uint64_t offset, const Format& format, AbbreviationTable* table);

  // The abbreviation of |code| in |table|; nullptr when it has none.
  const Abbreviation* find(const AbbreviationTable& table, uint64_t code) const {
    if (table.count == 0) return nullptr;
    const Abbreviation* const a = &abbreviations_[table.first];
    const uint64_t k = code - a->code;  // codes from 1 up, as compilers write them
    if (k < table.count && a[k].code == code) return &a[k];
    return search(table, code);
  }
  const Attribute* attributes(const Abbreviation& a) const { return attributes_.data() + a.first; }
  // Makes room for |tables| tables at once.
  void reserve(size_t tables) { tables_.reserve(tables); }

 private:
  const Abbreviation* search(const AbbreviationTable& table, uint64_t code) const;
  // Keeps of the attributes of |*a|, just read, those that entries need, in
  // the order that they are read in.
  void arrange(Abbreviation* a);
  // Marks bytes [from, to) as read; false when one was already.
  bool claim(size_t from, size_t to);

  const std::string_view section_;
  const bool plain_;
  std::vector<Abbreviation> abbreviations_;  // each table's sorted by code
  std::vector<Attribute> attributes_;
  OffsetMap tables_;               // offset << 24 | format -> first << 32 | count
  std::vector<uint64_t> claimed_;  // a bit for each byte of the tables read
  std::vector<uint64_t> starts_;   // a bit for each byte where one starts
};

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_DWARF_ABBREVIATIONS_H_
