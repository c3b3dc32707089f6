#include "conversion/dwarf/lines.h"

namespace varloom {

namespace {

constexpr uint64_t kMaxAddress = 0xFFFFFFFF;

// Whether the elements come in the order of their addresses when the
// least significant index moves first: each index's step is at least the
// span of those below it.
bool in_address_order(const std::vector<DimensionStep>& dims, const Types& types) {
  uint64_t below = 0;
  for (const DimensionStep& d : dims) {
    if (d.step < below) return false;
    below =
        add_saturated(below, multiply_saturated(types.dimension(d.dimension).count - 1, d.step));
  }
  return true;
}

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
  // The element at |k| in the order of the dimensions: its indices in
  // o.digits, and its address.
  const auto seek = [&](uint64_t k) {
    uint64_t at = address;
    for (const DimensionStep& d : o.dims) {
      const uint64_t count = types_.dimension(d.dimension).count;
      o.digits[d.position] = k % count;
      at += o.digits[d.position] * d.step;
      k /= count;
    }
    return at;
  };
  // The elements that may give lines that the sink lists: those of the
  // first whose lines reach the window, up to the first that lies past it.
  uint64_t first = 0;
  uint64_t last = type.elements;
  if (!plain_ && f.span_known && type.elements > 16 && f.span <= kMaxAddress - address - furthest &&
      in_address_order(o.dims, types_)) {
    if (o.dims.size() == 1 && o.dims[0].step != 0) {
      // One dimension: the first element whose lines reach the window's
      // start, and the first that starts past its end, by division.
      const uint64_t step = o.dims[0].step;
      const uint64_t reach = address + f.span;
      if (reach < window_first_) first = std::min(last, (window_first_ - reach + step - 1) / step);
      last = address > window_last_ ? 0 : std::min(last, (window_last_ - address) / step + 1);
      last = std::max(first, last);
    } else {
      // By binary searches: all lines of element k lie before the window,
      // and those of element k and after lie past it.
      const auto before = [&](uint64_t k) { return seek(k) + f.span < window_first_; };
      const auto past = [&](uint64_t k) { return seek(k) > window_last_; };
      for (uint64_t hi = last; first < hi;) {
        const uint64_t mid = first + (hi - first) / 2;
        if (before(mid)) {
          first = mid + 1;
        } else {
          hi = mid;
        }
      }
      for (uint64_t lo = first; lo < last;) {
        const uint64_t mid = lo + (last - lo) / 2;
        if (past(mid)) {
          last = mid;
        } else {
          lo = mid + 1;
        }
      }
    }
  }
  uint64_t at = seek(first);
  const size_t length = length_;
  ++depth_;
  for (uint64_t k = first; k < last; ++k) {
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
