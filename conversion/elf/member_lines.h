// The list of an ELF file with members (varloom.def M:, or its F:, D: and
// I: lines): the lines that the debug information gives for the candidates
// that expand, each selected on its own address, size and name, and the
// candidates listed whole, merged into one list in address order and at
// one address in the bytewise order of their names.
#ifndef VARLOOM_CONVERSION_ELF_MEMBER_LINES_H_
#define VARLOOM_CONVERSION_ELF_MEMBER_LINES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "conversion/dwarf/candidates.h"
#include "conversion/dwarf/lines.h"
#include "conversion/selection.h"
#include "conversion/value_kind.h"
#include "conversion/variable_list.h"

namespace varloom {

// Names of member lines, each ended by a NUL, in blocks that never move. A
// line keeps its name as a 32-bit reference, half of its 12 bytes: the
// number of a 64 KiB piece of a block, and the place in that piece.
class NameStore {
 public:
  // Keeps |name| and returns its reference. Throws std::bad_alloc when the
  // names take more than 4 GiB.
  uint32_t add(std::string_view name) {
    const size_t need = name.size() + 1;
    if (need > left_) {
      const size_t pieces = name.size() / kPiece + 1;
      if (pieces > kMaxPieces - pieces_.size()) throw std::bad_alloc();
      blocks_.emplace_back(new char[pieces * kPiece]);
      for (size_t i = 0; i < pieces; ++i) pieces_.push_back(blocks_.back().get() + i * kPiece);
      next_ = static_cast<uint32_t>((pieces_.size() - pieces) * kPiece);
      left_ = pieces * kPiece;
    }
    char* const at = pieces_[next_ / kPiece] + next_ % kPiece;
    std::memcpy(at, name.data(), name.size());
    at[name.size()] = '\0';
    const uint32_t kept = next_;
    // The last name of the last piece leaves nothing: the next starts a block.
    left_ -= need;
    if (left_ != 0) next_ += static_cast<uint32_t>(need);
    return kept;
  }

  // The name that add() returned |ref| for.
  const char* at(uint32_t ref) const { return pieces_[ref / kPiece] + ref % kPiece; }

 private:
  static constexpr size_t kPiece = size_t{64} * 1024;
  static constexpr size_t kMaxPieces = (uint64_t{UINT32_MAX} + 1) / kPiece;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<char*> pieces_;  // by number: where it starts
  uint32_t next_ = 0;
  size_t left_ = 0;  // the bytes from next_ to its block's end
};

// The type code of a candidate listed whole, named |name| and its value of
// |kind|, as a line of the list with members: as Selection::select() gives
// it, unless an entry names the part of its name before a "." or "["
// (Selection::select_member()), and the code of its kind where varloom.def
// gives one. kNotListed when it is not listed.
inline int whole_symbol_code(const Selection& selection, const MemberCandidate& c, const char* name,
                             ValueKind kind) {
  const size_t longest = selection.longest_key();
  for (size_t i = 0; i <= longest && name[i] != '\0'; ++i) {
    if (name[i] == '.' || name[i] == '[') {
      return selection.select_member(c.address, c.size, std::string_view(name), kind);
    }
  }
  const int code = selection.select_unnamed(c.address, c.size);
  return code == kNotListed ? code : selection.code_of(c.size, kind);
}

// The sink of the lines of the candidates that expand, each selected on its
// own (Selection::select_member()); writes them with the candidates listed
// whole.
class MemberLines : public MemberSink {
 public:
  // For |candidates| candidates. With |members| (an M: line) the candidates
  // were not selected yet, and each listed whole is selected as a line;
  // without, they were selected by Selection::select(), and none expands.
  // With |kinds|, the kinds of the candidates listed whole are kept for
  // their type codes.
  MemberLines(const Selection& selection, size_t candidates, bool members, bool kinds)
      : selection_(selection),
        members_(members),
        expanded_((candidates + 63) / 64, 0),
        kinds_(kinds ? candidates : 0, ValueKind::kOther) {}

  void expands(size_t index) override { expanded_[index / 64] |= uint64_t{1} << (index % 64); }

  void member(size_t index, uint32_t address, uint32_t size, std::string_view name,
              ValueKind kind) override;

  void whole(size_t index, ValueKind kind) override { kinds_[index] = kind; }

  bool may_list(uint32_t first, uint32_t last, std::string_view prefix) override {
    return selection_.may_list(first, last, prefix);
  }

  void window(uint32_t* first, uint32_t* last) const override {
    *first = selection_.window_start();
    *last = selection_.window_end();
  }

  // Whether candidate |index| is listed by its members, whether or not any
  // of them is listed.
  bool expanded(size_t index) const { return (expanded_[index / 64] >> (index % 64) & 1) != 0; }

  // The kind of candidate |index|, listed whole.
  ValueKind kind(size_t index) const { return kinds_.empty() ? ValueKind::kOther : kinds_[index]; }

  // Adds to |list| the lines given and the candidates |*candidates| that do
  // not expand, sorted as sort_candidates() sorts them and named in |text|:
  // in address order, and those at one address in the bytewise order of
  // their names (a member line after a candidate of its name). Leaves in
  // |*candidates| those listed whole, their type codes in place of their
  // sizes.
  void write(std::vector<MemberCandidate>* candidates, const char* text, VariableList* list);

 private:
  struct Line {
    uint32_t address;
    uint32_t name;  // in names_
    int type_code;
  };

  const Selection& selection_;
  const bool members_;
  std::vector<uint64_t> expanded_;  // a bit per candidate
  std::vector<ValueKind> kinds_;    // by candidate, with kinds
  std::vector<Line> lines_;
  NameStore names_;
};

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_ELF_MEMBER_LINES_H_
