// Types as the member lines see them, read from their entries once each:
//
//   DW_TAG_typedef, const, volatile, restrict and atomic types
//            looked through to their DW_AT_type (none: void)
//   DW_TAG_structure_type, union, class, interface
//            DW_AT_byte_size; DW_TAG_member and DW_TAG_inheritance
//            children at DW_AT_data_member_location (a constant, or a block
//            of one DW_OP_plus_uconst) or DW_AT_data_bit_offset, with those
//            of DW_TAG_variant_part and DW_TAG_variant children as if they
//            were the structure's own; DW_AT_signature: defined in a type unit
//   DW_TAG_array_type
//            DW_AT_type (the element), DW_TAG_subrange_type children with
//            DW_AT_lower_bound and DW_AT_upper_bound or DW_AT_count,
//            DW_AT_ordering (else the language's), DW_AT_byte_stride and
//            DW_AT_bit_stride
//   DW_TAG_base_type
//            DW_AT_encoding and DW_AT_byte_size: floating-point values of 4
//            and 8 bytes and signed integers of 1, 2 and 4 bytes have a
//            kind of their own
//   DW_TAG_enumeration_type
//            the kind of its DW_AT_type, when kinds are asked for
//   any other type: one line, of its DW_AT_byte_size
//
// Each type records its line counts and the steps below it; a type met
// again while it is analysed contains itself.
#ifndef VARLOOM_CONVERSION_DWARF_TYPES_H_
#define VARLOOM_CONVERSION_DWARF_TYPES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "conversion/dwarf/entries.h"
#include "conversion/dwarf/offset_map.h"
#include "conversion/value_kind.h"

namespace varloom {

// The most steps from a variable's type down to the deepest type in it:
// each member, element, typedef or qualifier is one step.
constexpr unsigned kMaxTypeDepth = 64;

// A size or place that nothing gives.
constexpr uint64_t kUnknownSize = UINT64_MAX;
// Counts and sizes stop growing here, far above any limit, so that sums
// and products of them cannot wrap.
constexpr uint64_t kHuge = uint64_t{1} << 62;

inline uint64_t add_saturated(uint64_t a, uint64_t b) {
  return a >= kHuge || b >= kHuge || a + b >= kHuge ? kHuge : a + b;
}
inline uint64_t multiply_saturated(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kHuge / b ? kHuge : std::min(kHuge, a * b);
}

struct Type {
  enum Kind : uint8_t { kVoid, kElsewhere, kScalar, kAggregate, kArray };
  enum State : uint8_t { kNew, kBusy, kDone };
  Kind kind = kScalar;
  State state = kNew;
  uint8_t height = 0;        // the most steps below it
  uint8_t address_size = 4;  // of its unit
  ValueKind value_kind = ValueKind::kOther;
  bool has_size = false;        // DW_AT_byte_size
  bool elsewhere = false;       // its lines reach a type unit or another file
  bool declared = false;        // an aggregate only declared
  bool expanded = false;        // an array listed element by element
  bool count_known = false;     // an array whose elements are counted and laid out
  bool dims_elsewhere = false;  // an array whose element type is in a type unit
  bool odd = false;             // an array laid out in a way not read: listed whole
  bool column_major = false;    // an array's own dimensions
  bool packed = false;          // an array of a bit stride that is no whole byte
  bool has_stride = false;      // an array's DW_AT_byte_stride, or a bit stride of whole bytes
  bool fixed = false;           // its size is the same in every place: size
  bool span_known = false;      // its lines' offsets are the same in every place: up to span
  bool in_order = false;        // an aggregate's members kept in the order of their offsets
  uint32_t unit = 0;
  uint32_t children = 0;  // the first child's offset, 0 for none
  uint64_t byte_size = 0;
  uint64_t stride = 0;  // bytes; bits when packed
  uint64_t size = 0;
  uint64_t span = 0;
  uint64_t value_lines = 1;  // lines as a value of its own
  uint64_t inner_lines = 0;  // lines of its members taken up without a part
  Ref target;                // an array's element type; an enumeration's own
  uint32_t first = 0;        // members or dimensions (an array's own)
  uint32_t count = 0;
  uint64_t elements = 0;     // an array's element count, all dimensions
  uint32_t element = 0;      // an array's innermost element type
  uint32_t inner_array = 0;  // an array's element type when an array: its dimensions follow
};

struct Member {
  enum Kind : uint8_t { kNamed, kUnnamed, kBase };
  Kind kind;
  std::string_view name;
  uint64_t offset;
  uint64_t next;  // the next member's offset, kUnknownSize at the end
  uint32_t type;
};

struct Dimension {
  int64_t lower;
  uint64_t count;
};

// One dimension of an array as laid out: where it is in the names, how
// many indices and the bytes between two of them.
struct DimensionStep {
  uint32_t dimension;  // in Types::dimensions()
  uint32_t position;   // its place among the array's indices in a name
  uint64_t step;
};

class Types {
 public:
  // With |kinds|, an enumeration's underlying type is followed for its kind.
  Types(Entries* entries, uint32_t max_elements, bool kinds);

  // The type that |ref| leads to, met |depth| steps below a variable's
  // type: analysed, and its |*height| below |depth|, the typedef and
  // qualifier steps to it included. False when its entries cannot be read,
  // or it contains itself or nests more than kMaxTypeDepth steps deep.
  bool reach(Ref ref, unsigned depth, uint32_t* id, unsigned* height) {
    // Most references: to a type analysed before.
    if (const uint64_t* known = ref.kind == Ref::kEntry ? ids_.find(ref.offset) : nullptr) {
      const Type& t = types_[*known >> 8];
      const unsigned steps = *known & 0xff;
      if (t.state == Type::kDone && depth + steps + t.height <= kMaxTypeDepth) {
        *id = static_cast<uint32_t>(*known >> 8);
        *height = steps + t.height;
        return true;
      }
    }
    return reach_new(ref, depth, id, height);
  }

  // The type that |ref| leads to through typedefs and qualifiers, for its
  // kind alone: of the types with lines of their own only an enumeration is
  // analysed (its underlying type), no structure or array. False as
  // reach().
  bool reach_kind(Ref ref, uint32_t* id) {
    // Most references: to a type read before.
    if (const uint64_t* known = ref.kind == Ref::kEntry ? ids_.find(ref.offset) : nullptr) {
      *id = static_cast<uint32_t>(*known >> 8);
      const Type& t = types_[*id];
      if (t.kind != Type::kScalar || t.state == Type::kDone) return true;
    }
    unsigned steps;
    return resolve(ref, kMaxTypeDepth, id, &steps) &&
           (types_[*id].kind != Type::kScalar || analyze(*id, steps));
  }

  const Type& operator[](uint32_t id) const { return types_[id]; }
  const Member& member(uint32_t i) const { return members_[i]; }
  const Dimension& dimension(uint32_t i) const { return dimensions_[i]; }

  // The size of a value of |type| in a place of |place| bytes.
  uint64_t size_of(const Type& type, uint64_t place) const {
    return type.fixed && type.kind != Type::kVoid ? type.size : place;
  }

 private:
  bool reach_new(Ref ref, unsigned depth, uint32_t* id, unsigned* height);
  bool resolve(Ref ref, unsigned budget, uint32_t* id, unsigned* steps);
  bool make_type(Ref ref, const Entry& entry, uint32_t* id);
  bool analyze(uint32_t id, unsigned depth);
  bool analyze_aggregate(uint32_t id, unsigned depth);
  bool analyze_array(uint32_t id, unsigned depth);

  Entries* const entries_;
  const uint32_t max_elements_;
  const bool kinds_;
  std::vector<Type> types_;
  OffsetMap ids_;  // entry -> its type << 8 | the typedef and qualifier steps to it
  std::vector<Member> members_;
  std::vector<Dimension> dimensions_;
  Entry entry_;
};

// The dimensions of |array| of |types|, the least significant first, each
// with its step when an innermost element takes |element_step| bytes, and
// the bytes that the array takes then into |*total| (unless nullptr).
// Returns the offset of the element furthest in (kHuge at most).
uint64_t lay_out(const Types& types, const Type& array, uint64_t element_step,
                 std::vector<DimensionStep>* dims, uint64_t* total = nullptr);

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_DWARF_TYPES_H_
