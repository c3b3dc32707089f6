// The exclusion file "remove.def": names of variables to leave out.
#ifndef VARLOOM_DEFS_EXCLUSION_LIST_H_
#define VARLOOM_DEFS_EXCLUSION_LIST_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "text/bytes.h"
#include "text/hash.h"

namespace varloom {

// The exclusion file's name, looked for in the working directory.
extern const char kExclusionFileName[];

// The entries of an exclusion file in file order, with a hash index for
// look-up. The file holds one entry per line, taken exactly as read: no
// trimming, no case folding, no comments; an empty line is an entry too.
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

  size_t size() const { return keys_.size(); }
  // Entry |i| as it is compared: the line as read without its final line
  // feed.
  std::string_view key(size_t i) const {
    return std::string_view(bytes_.data() + keys_[i].offset, keys_[i].length);
  }
  // The length of the longest key; 0 without entries.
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

  // True when |key| is one of the keys.
  bool contains_key(std::string_view key) const;

  // The index's slots, and the one at which a look-up of |key| starts; for
  // tests that make keys meet in one slot.
  size_t slot_count() const { return keys_.empty() ? 0 : mask_ + 1; }
  size_t home_slot(std::string_view key) const { return hash_text(key) >> shift_; }

 private:
  struct Key {
    uint32_t offset;  // into bytes_
    uint32_t length;
  };
  // Open addressing over keys_, at most half full.
  struct Slot {
    uint32_t key;          // 1 + index into keys_; 0 for a free slot
    uint32_t fingerprint;  // low bits of the key's hash, compared before the bytes
  };
  struct Free {
    void operator()(Slot* p) const { std::free(p); }
  };

  Bytes bytes_;
  std::vector<Key> keys_;
  size_t longest_key_ = 0;
  // From calloc: a large table comes as fresh zero pages, with no pass to
  // clear it.
  std::unique_ptr<Slot[], Free> slots_;
  size_t mask_ = 0;
  unsigned shift_ = 0;  // a hash's top bits pick its slot: hash >> shift_
};

inline bool ExclusionList::contains_key(std::string_view key) const {
  if (keys_.empty()) return false;
  const size_t hash = hash_text(key);
  const auto fingerprint = static_cast<uint32_t>(hash);
  size_t slot = hash >> shift_;
  // Bounded by the table's size, so that even a full table would end the
  // look-up.
  for (size_t probes = 0; probes <= mask_; ++probes) {
    const Slot held = slots_[slot];
    if (held.key == 0) return false;
    if (held.fingerprint == fingerprint && equal_text(this->key(held.key - 1), key)) return true;
    slot = (slot + 1) & mask_;
  }
  return false;
}

}  // namespace varloom

#endif  // VARLOOM_DEFS_EXCLUSION_LIST_H_
