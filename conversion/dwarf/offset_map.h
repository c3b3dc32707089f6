// A map of 64-bit keys (offsets into the debug sections, or offsets with a
// format) to 64-bit values, as the member reader's layers keep them: open
// addressing, at most three quarters full, 16 bytes a slot and no
// allocation per key.
#ifndef VARLOOM_CONVERSION_DWARF_OFFSET_MAP_H_
#define VARLOOM_CONVERSION_DWARF_OFFSET_MAP_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varloom {

class OffsetMap {
 public:
  // The value of |key|; nullptr when it has none.
  const uint64_t* find(uint64_t key) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = slot(key);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].key == kFree) return nullptr;
      if (slots_[i].key == key) return &slots_[i].value;
    }
  }
  // Stores |value| for |key| (not UINT64_MAX), which has none. Throws
  // std::bad_alloc when there is no room.
  void add(uint64_t key, uint64_t value) {
    if (4 * (used_ + 1) > 3 * slots_.size()) grow();
    place(key, value);
    ++used_;
  }
  size_t size() const { return used_; }
  // Makes room for |n| keys at once, before any is added.
  void reserve(size_t n) {
    if (!slots_.empty()) return;
    for (bits_ = 4; 4 * n > 3 * (size_t{1} << bits_);) ++bits_;
    slots_.assign(size_t{1} << bits_, Slot{kFree, 0});
  }

 private:
  static constexpr uint64_t kFree = UINT64_MAX;
  struct Slot {
    uint64_t key;
    uint64_t value;
  };
  size_t slot(uint64_t key) const {
    return static_cast<size_t>((key * uint64_t{0x9E3779B97F4A7C15}) >> (64 - bits_));
  }
  void place(uint64_t key, uint64_t value) {
    size_t i = slot(key);
    while (slots_[i].key != kFree) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = {key, value};
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    bits_ = old.empty() ? 4 : bits_ + 1;
    slots_.assign(size_t{1} << bits_, Slot{kFree, 0});
    for (const Slot& s : old) {
      if (s.key != kFree) place(s.key, s.value);
    }
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
  unsigned bits_ = 0;
};

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_DWARF_OFFSET_MAP_H_
