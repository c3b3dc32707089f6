#include "conversion/dwarf/lines.h"

#include <algorithm>

namespace varloom {

namespace {

constexpr uint64_t kMaxAddress = 0xFFFFFFFF;

}  // namespace

void MemberSink::expands(size_t /*index*/) {}

void MemberSink::whole(size_t /*index*/, ValueKind /*kind*/) {}

bool MemberSink::may_list(uint32_t /*first*/, uint32_t /*last*/, std::string_view /*prefix*/) {
  return true;
}

void MemberSink::window(uint32_t* first, uint32_t* last) const {
  *first = 0;
  *last = 0xFFFFFFFF;
}

bool Lines::expand(size_t index, std::string_view name, uint32_t id, uint64_t address,
                   uint64_t place, unsigned address_size) {
  candidate_ = index;
  sink_->expands(index);
  length_ = 0;
  append(name);
  if (odometers_.empty()) odometers_.resize(kMaxTypeDepth + 2);
  depth_ = 0;
  return value(id, address, place, address_size);
}

bool Lines::wanted(const Type& type, uint64_t address, uint64_t first, uint64_t last) {
  if (plain_ || !type.span_known || type.span > kMaxAddress - address) return true;
  return (!narrow_ || reaches(first, last)) &&
         sink_->may_list(static_cast<uint32_t>(first), static_cast<uint32_t>(last), name());
}

bool Lines::value(uint32_t id, uint64_t address, uint64_t place, unsigned address_size) {
  const Type& t = types_[id];
  if (t.kind != Type::kVoid && t.kind != Type::kElsewhere) address_size = t.address_size;
  if (t.kind == Type::kAggregate && t.inner_lines != 0) {
    if (!wanted(t, address, address, address + t.span)) return true;
    return members(t, address, types_.size_of(t, place));
  }
  if (t.kind == Type::kArray && t.expanded) {
    if (!wanted(t, address, address, address + t.span)) return true;
    return elements(t, address, place);
  }
  if (narrow_ && !reaches(address, address)) return true;
  line(address, types_.size_of(t, place), address_size, t.value_kind);
  return true;
}

bool Lines::members(const Type& type, uint64_t address, uint64_t size) {
  return narrow_ ? members_of<true>(type, address, size) : members_of<false>(type, address, size);
}

// With |kNarrow|, a window that leaves addresses out: a member whose lines
// all lie outside it is passed over before its name is made, and members
// in the order of their offsets, none of whose lines can lie past
// FFFFFFFF, are left from the first past the window's end.
template <bool kNarrow>
bool Lines::members_of(const Type& type, uint64_t address, uint64_t size) {
  const size_t length = length_;
  const bool ends =
      kNarrow && type.in_order && type.span_known && type.span <= kMaxAddress - address;
  for (uint32_t i = type.first; i != type.first + type.count; ++i) {
    const Member& m = types_.member(i);
    if (m.offset > kMaxAddress - address) return false;
    const uint64_t at = address + m.offset;
    if (kNarrow) {
      if (ends && at > window_last_) break;
      if (m.kind == Member::kNamed && !may_reach(types_[m.type], at)) continue;
    }
    uint64_t place = kUnknownSize;
    if (m.next != kUnknownSize) {
      place = m.next - m.offset;
    } else if (size != kUnknownSize && size >= m.offset) {
      place = size - m.offset;
    }
    if (m.kind == Member::kNamed) {
      append(".");
      append(m.name);
      const Type& t = types_[m.type];
      if (one_line(t)) {  // most members: a line of their own
        const bool sized = t.kind != Type::kVoid && t.kind != Type::kElsewhere;
        line(at, types_.size_of(t, place), sized ? t.address_size : type.address_size,
             t.value_kind);
      } else if (!value(m.type, at, place, type.address_size)) {
        return false;
      }
      length_ = length;
      continue;
    }
    const Type& s = types_[m.type];  // an aggregate with lines, as kept
    if (wanted(s, at, at, at + s.span) && !members(s, at, types_.size_of(s, place))) return false;
  }
  return true;
}

bool Lines::elements(const Type& type, uint64_t address, uint64_t place) {
  const uint64_t size = types_.size_of(type, place);
  const Type& f = types_[type.element];
  const uint64_t share = size == kUnknownSize ? kUnknownSize : size / type.elements;
  const uint64_t element_size = types_.size_of(f, share);
  const Type* innermost = &type;
  while (innermost->inner_array != 0) innermost = &types_[innermost->inner_array];
  uint64_t step = element_size == kUnknownSize ? type.address_size : element_size;
  if (innermost->has_stride) step = innermost->stride;
  if (type.count == 1 && type.inner_array == 0 && type.elements <= 16 && !plain_) {
    // Most arrays: of one dimension, a few elements.
    const int64_t lower = types_.dimension(type.first).lower;
    if (multiply_saturated(type.elements - 1, step) > kMaxAddress - address) return false;
    const size_t length = length_;
    ++depth_;
    for (uint64_t k = 0; k < type.elements; ++k) {
      length_ = length;
      append_index(lower, k);
      if (!value(type.element, address + k * step, element_size, type.address_size)) return false;
    }
    --depth_;
    length_ = length;
    return true;
  }
  Odometer& o = odometers_[depth_];
  const uint64_t furthest = lay_out(types_, type, step, &o.dims);
  if (furthest > kMaxAddress - address) return false;
  o.digits.assign(o.dims.size(), 0);
  o.lowers.resize(o.dims.size());
  for (const DimensionStep& d : o.dims) o.lowers[d.position] = types_.dimension(d.dimension).lower;
  // In a window that leaves addresses out, only the elements whose lines
  // may reach it, dimension by dimension (walk_elements()).
  if (!plain_ && narrow_ && f.span_known && type.elements > 16 &&
      f.span <= kMaxAddress - address - furthest) {
    o.walk.clear();
    o.reach.clear();
    uint64_t below = f.span;
    for (size_t i = 0; i < o.dims.size(); ++i) {
      const uint64_t count = types_.dimension(o.dims[i].dimension).count;
      if (count == 1) continue;
      o.walk.push_back(static_cast<uint32_t>(i));
      o.reach.push_back(below);
      below += (count - 1) * o.dims[i].step;  // at most furthest + f.span
    }
    const size_t length = length_;
    ++depth_;
    const bool ok = walk_elements(type, o, o.walk.size(), address, element_size, length);
    --depth_;
    length_ = length;
    return ok;
  }
  uint64_t at = address;
  const size_t length = length_;
  ++depth_;
  for (uint64_t k = 0; k < type.elements; ++k) {
    length_ = length;
    for (size_t p = 0; p < o.digits.size(); ++p) append_index(o.lowers[p], o.digits[p]);
    if (!value(type.element, at, element_size, type.address_size)) return false;
    for (const DimensionStep& d : o.dims) {
      const uint64_t count = types_.dimension(d.dimension).count;
      if (++o.digits[d.position] < count) {
        at += d.step;
        break;
      }
      at -= (count - 1) * d.step;
      o.digits[d.position] = 0;
    }
  }
  --depth_;
  length_ = length;
  return true;
}

// The elements of the dimensions o.walk[0, level) at |at|, in their order,
// but those whose lines all lie outside the window: each index of
// dimension o.walk[level - 1] places the elements below it from its
// address to o.reach[level - 1] bytes past it, ranges that move up with the
// index, so those that reach the window are a run of indices found by
// division. The dimensions of one index are left at 0.
bool Lines::walk_elements(const Type& type, Odometer& o, size_t level, uint64_t at,
                          uint64_t element_size, size_t length) {
  if (level == 0) {
    length_ = length;
    for (size_t p = 0; p < o.digits.size(); ++p) append_index(o.lowers[p], o.digits[p]);
    return value(type.element, at, element_size, type.address_size);
  }
  const DimensionStep& d = o.dims[o.walk[level - 1]];
  const uint64_t count = types_.dimension(d.dimension).count;
  const uint64_t reach = at + o.reach[level - 1];  // at most FFFFFFFF
  uint64_t first = 0;
  uint64_t last = count;
  if (d.step == 0) {
    if (at > window_last_ || reach < window_first_) last = 0;
  } else {
    if (reach < window_first_)
      first = std::min(count, (window_first_ - reach + d.step - 1) / d.step);
    last = at > window_last_ ? 0 : std::min(count, (window_last_ - at) / d.step + 1);
  }
  for (uint64_t j = first; j < last; ++j) {
    o.digits[d.position] = j;
    if (!walk_elements(type, o, level - 1, at + j * d.step, element_size, length)) return false;
  }
  o.digits[d.position] = 0;
  return true;
}

// Appends "[i]" for index |index| of a dimension that starts at |lower|:
// i fits in 64 bits either way, as the dimension's count keeps it below
// its upper bound.
void Lines::append_index(int64_t lower, uint64_t index) {
  uint64_t magnitude = static_cast<uint64_t>(lower) + index;
  bool negative = false;
  if (lower < 0) {
    const int64_t i = lower + static_cast<int64_t>(index);  // index < 2^32
    negative = i < 0;
    magnitude = negative ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
  }
  char digits[24];
  char* first = digits + sizeof(digits);
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) *--first = '-';
  *--first = '[';
  append(std::string_view(first, static_cast<size_t>(digits + sizeof(digits) - first)));
  append("]");
}

}  // namespace varloom
