// The exclusion file "remove.def": names of variables to leave out.
#ifndef VARLOOM_DEFS_EXCLUSION_LIST_H_
#define VARLOOM_DEFS_EXCLUSION_LIST_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/bytes.h"
#include "text/hash.h"
#include "text/zeroed_array.h"

namespace varloom {

// The exclusion file's name, looked for in the working directory.
extern const char kExclusionFileName[];

// The entries of an exclusion file, in a hash index. The file holds one
// entry per line, taken exactly as read: no trimming, no case folding, no
// comments; an empty line is an entry too.
//
//   counter        excludes the variable whose name line reads "  _counter"
//
// A last line without a line feed counts as if it had one.
class ExclusionList {
 public:
  ExclusionList() = default;
  ExclusionList(const ExclusionList&) = delete;
  ExclusionList& operator=(const ExclusionList&) = delete;

  // Replaces the entries with the lines of a file's |bytes|, read as text.
  // Every line is kept, whatever its length and however many there are.
  // Throws std::bad_alloc when the index does not fit in memory, or the
  // file is 4 GiB or more.
  void read(Bytes bytes);

  // The number of entries, repeated ones included.
  size_t size() const { return size_; }
  // The length of the longest entry without its line feed; 0 without
  // entries.
  size_t longest_key() const { return longest_key_; }

  // True when an entry equals |name| from its second byte on. |name| is a name
  // line without its leading blanks, line feed included; its first byte is
  // never part of the variable's name.
  bool excludes(std::string_view name) const {
    // Entries and names are compared without their final line feed, which
    // every name has; so an entry on a last line without one matches like
    // the others.
    if (name.size() < 2 || name.back() != '\n') return false;
    return contains_key(std::string_view(name.data() + 1, name.size() - 2));
  }

  // True when an entry, without its line feed, equals |key|.
  bool contains_key(std::string_view key) const;

  // The slot at which a look-up of |key| starts; for tests that make keys
  // meet in one slot.
  size_t home_slot(std::string_view key) const { return hash_text(key) >> shift_; }

 private:
  // Open addressing, at most three quarters full. Each slot holds an entry
  // as the place of its bytes in bytes_; its length, compared first, is what
  // sorts most candidates out.
  struct Slot {
    uint32_t offset;
    uint32_t length_plus_one;  // 0 for a free slot
  };

  Bytes bytes_;
  size_t size_ = 0;
  size_t longest_key_ = 0;
  ZeroedArray<Slot> slots_;
  size_t mask_ = 0;
  unsigned shift_ = 0;  // a hash's top bits pick its slot: hash >> shift_
};

inline bool ExclusionList::contains_key(std::string_view key) const {
  if (size_ == 0 || key.size() >= UINT32_MAX) return false;
  const auto wanted = static_cast<uint32_t>(key.size() + 1);
  size_t slot = hash_text(key) >> shift_;
  // Bounded by the table's size, so that even a full table would end the
  // look-up.
  for (size_t probes = mask_ + 1; probes != 0; --probes) {
    const Slot held = slots_[slot];
    if (held.length_plus_one == 0) return false;
    if (held.length_plus_one == wanted &&
        equal_text(std::string_view(bytes_.data() + held.offset, key.size()), key)) {
      return true;
    }
    slot = (slot + 1) & mask_;
  }
  return false;
}

}  // namespace varloom

#endif  // VARLOOM_DEFS_EXCLUSION_LIST_H_
