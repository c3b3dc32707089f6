// The lines of a variable's expansion: its members and elements, each
// named, placed and sized by the types of conversion/dwarf/types.h, handed
// to a sink that selects them.
//
//   name     the variable's, then ".member" for each named member and "[i]"
//            for each index, in decimal from the dimension's lower bound;
//            unnamed members and bases add no part
//   address  the variable's, plus each member's offset and each element's
//            place: row by row, or column by column for column-major
//            dimensions, each element its stride (else its size) apart
//   size     the type's, else the place's: up to the next member or the
//            aggregate's end, the element's share of its array, the
//            variable's own size at the top, the unit's address size where
//            nothing gives one
//   kind     the type's (conversion/dwarf/types.h)
#ifndef VARLOOM_CONVERSION_DWARF_LINES_H_
#define VARLOOM_CONVERSION_DWARF_LINES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "conversion/dwarf/types.h"

namespace varloom {

// Receives the lines of the expansions.
class MemberSink {
 public:
  virtual ~MemberSink() = default;
  // One line of candidate |index|'s expansion: a member or element at
  // |address| of |size| bytes, named |name| ("motor.pid.kp", "ch[2].gain",
  // always starting with the candidate's listed name), its value of |kind|.
  // The view is valid only during the call.
  virtual void member(size_t index, uint32_t address, uint32_t size, std::string_view name,
                      ValueKind kind) = 0;
  // Candidate |index| is listed by its members and elements: its lines
  // follow, but for those that may_list() leaves out, which may be all. The
  // default ignores it.
  virtual void expands(size_t index);
  // Candidate |index|, which a variable entry describes and which is listed
  // whole, is a value of |kind|, not kOther: told only when kinds are asked
  // for. The default ignores it.
  virtual void whole(size_t index, ValueKind kind);
  // Whether a line at an address in [first, last] named |prefix|, or by a
  // name that continues it with "." or "[", can be listed: on false, the
  // lines there are not given. The default lists every line.
  virtual bool may_list(uint32_t first, uint32_t last, std::string_view prefix);
  // The addresses [*first, *last] outside which no line is listed, asked
  // once: lines elsewhere are not given. The default holds every address.
  virtual void window(uint32_t* first, uint32_t* last) const;
};

class Lines {
 public:
  // With |plain|, every line is given to the sink, none left out by
  // may_list(): the same lines listed.
  Lines(const Types& types, MemberSink* sink, bool plain)
      : types_(types), sink_(sink), plain_(plain) {
    sink->window(&window_first_, &window_last_);
    narrow_ = !plain && (window_first_ != 0 || window_last_ != 0xFFFFFFFF);
  }

  // Gives the lines of candidate |index|, named |name|, as a value of type
  // |id| at |address| in a place of |place| bytes in a unit of
  // |address_size|. False when a line would lie past FFFFFFFF; the sink
  // may have had some of its lines then.
  bool expand(size_t index, std::string_view name, uint32_t id, uint64_t address, uint64_t place,
              unsigned address_size);

 private:
  bool value(uint32_t id, uint64_t address, uint64_t place, unsigned address_size);
  bool members(const Type& type, uint64_t address, uint64_t size);
  template <bool kNarrow>
  bool members_of(const Type& type, uint64_t address, uint64_t size);
  bool elements(const Type& type, uint64_t address, uint64_t place);
  struct Odometer;
  bool walk_elements(const Type& type, Odometer& o, size_t level, uint64_t at,
                     uint64_t element_size, size_t length);
  // Whether the lines of |type| at |address| may be listed, as far as the
  // sink tells: only for a type whose lines cannot lie past FFFFFFFF.
  bool wanted(const Type& type, uint64_t address, uint64_t first, uint64_t last);
  // Whether a line at an address in [first, last] lies in the window.
  bool reaches(uint64_t first, uint64_t last) const {
    return first <= window_last_ && last >= window_first_;
  }
  // Whether the lines of a value of |t| at |at| may lie in the window: a
  // member for which this is false is passed over before its name is made.
  bool may_reach(const Type& t, uint64_t at) const {
    if (one_line(t)) return reaches(at, at);
    return !t.span_known || t.span > 0xFFFFFFFF - at || reaches(at, at + t.span);
  }
  void line(uint64_t address, uint64_t size, unsigned address_size, ValueKind kind) {
    const uint32_t shown = size == kUnknownSize
                               ? address_size
                               : static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFF));
    sink_->member(candidate_, static_cast<uint32_t>(address), shown, name(), kind);
  }
  std::string_view name() const { return std::string_view(name_.data(), length_); }
  void append(std::string_view part) {
    if (name_.size() < length_ + part.size()) name_.resize(2 * (length_ + part.size()));
    char* const to = name_.data() + length_;
    for (size_t i = 0; i < part.size(); ++i) to[i] = part[i];  // mostly a few bytes
    length_ += part.size();
  }
  // Whether a value of |type| is one line.
  static bool one_line(const Type& type) {
    return !(type.kind == Type::kAggregate && type.inner_lines != 0) &&
           !(type.kind == Type::kArray && type.expanded);
  }
  void append_index(int64_t lower, uint64_t index);

  const Types& types_;
  MemberSink* const sink_;
  const bool plain_;
  uint32_t window_first_ = 0;
  uint32_t window_last_ = 0xFFFFFFFF;
  bool narrow_ = false;  // a window that leaves addresses out, whose lines are not given
  size_t candidate_ = 0;
  std::vector<char> name_;
  size_t length_ = 0;
  // The dimensions of the arrays being expanded, and the index in each,
  // by how deep the array is.
  struct Odometer {
    std::vector<DimensionStep> dims;
    std::vector<uint64_t> digits;  // by position in the name
    std::vector<int64_t> lowers;   // the lower bounds, by position
    // In a window: the dimensions of more than one index, and the bytes
    // past an index's address that the elements below it reach.
    std::vector<uint32_t> walk;
    std::vector<uint64_t> reach;
  };
  std::vector<Odometer> odometers_;
  size_t depth_ = 0;
};

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_DWARF_LINES_H_
