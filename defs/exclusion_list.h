// The exclusion file "remove.def": names of variables to leave out.
#ifndef VARLOOM_DEFS_EXCLUSION_LIST_H_
#define VARLOOM_DEFS_EXCLUSION_LIST_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "io/memory.h"
#include "text/hash.h"

namespace varloom {

// The exclusion file's name, looked for in the working directory.
extern const char kExclusionFileName[];

// The entries of an exclusion file, in a hash index. The file holds one
// entry per line, taken exactly as read: no trimming, no case folding, no
// comments; an empty line is an entry too, and a last line without a line
// feed counts like the others.
//
//   counter        excludes the variable named "counter"
class ExclusionList {
 public:
  ExclusionList() : hash_(0) {}
  ExclusionList(const ExclusionList&) = delete;
  ExclusionList& operator=(const ExclusionList&) = delete;

  // Replaces the entries with the lines of |text|, a file's text as read up
  // to its 1A (io/text_mode.h), each without its line end; |text| must stay
  // while the list is used. Every line is kept, whatever its length and
  // however many there are. The index hashes with |seed|, which the run
  // chooses at random, so that no file can be written to make its look-ups
  // slow; nothing else depends on it. The index takes at most 36 bytes an
  // entry (repeated ones included) and 144 bytes at least, whatever the
  // text's length. Throws std::bad_alloc when the index does not fit in
  // memory, or the text is 4 GiB or more.
  void read(std::string_view text, uint64_t seed);

  // The number of entries, repeated ones included.
  size_t size() const { return size_; }

  // The length of the longest entry; 0 without entries.
  size_t longest_key() const { return longest_key_; }

  // The bytes that the index takes.
  size_t index_bytes() const { return slot_block_.size(); }

  // True when an entry equals |key|.
  bool contains(std::string_view key) const;

  // The hash of |key| for contains(key, hash), with the memory that its
  // look-up reads first asked for, so that several look-ups wait for memory
  // together; contains(key, hash) then answers as contains(key). A key longer
  // than every entry is hashed all the same: it is rare, and a test for it
  // costs more.
  size_t prepare(std::string_view key) const {
    const size_t hash = hash_(key);
    __builtin_prefetch(tags_ + (hash & mask_));
    __builtin_prefetch(slots_ + (hash & mask_));
    return hash;
  }
  bool contains(std::string_view key, size_t hash) const {
    return key.size() <= longest_key_ && slot_count_ != 0 && find(key, hash);
  }

  // The look-ups of the prefixes of one text, in order of growing length,
  // which together cost time linear in the text's length, not in the
  // square of it: each prefix's hash starts from the one before.
  class Prefixes {
   public:
    Prefixes(const ExclusionList& list, std::string_view text)
        : list_(list), text_(text), hashes_(list.hash_, text) {}

    // True when an entry equals the text's first |length| bytes; |length|
    // is at least that of the call before, and at most the text's.
    bool contains(size_t length) {
      return length <= list_.longest_key_ && list_.slot_count_ != 0 &&
             list_.find(text_.substr(0, length), hashes_(length));
    }

   private:
    const ExclusionList& list_;
    std::string_view text_;
    TextHash::Prefixes hashes_;
  };

 private:
  // Open addressing with linear probing, at most half full. Each slot holds
  // an entry as the place of its bytes in text_; its length, compared
  // first, sorts most candidates out. After the slots, a tag byte for each:
  // 0 for a free one, else 80 (hex) and the top 7 bits of its entry's hash.
  // A look-up reads the tags first, an eighth of the slots' bytes, and a
  // slot only where its tag matches: one in 128 of the others. So most
  // look-ups of names that no entry equals touch the tags alone, which stay
  // in the cache where the slots would not.
  struct Slot {
    uint32_t offset;
    uint32_t length_plus_one;
  };

  static uint8_t tag_of(size_t hash) {
    return static_cast<uint8_t>(0x80 | hash >> (8 * sizeof(size_t) - 7));
  }

  // Adds |key|, a view into text_, unless it is there already. The table
  // has room for it.
  void insert(std::string_view key) {
    const size_t hash = hash_(key);
    const uint8_t tag = tag_of(hash);
    const auto length_plus_one = static_cast<uint32_t>(key.size() + 1);
    for (size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
      if (tags_[slot] == 0) {
        tags_[slot] = tag;
        slots_[slot] = {static_cast<uint32_t>(key.data() - text_.data()), length_plus_one};
        return;
      }
      const Slot& held = slots_[slot];
      if (tags_[slot] == tag && held.length_plus_one == length_plus_one &&
          equal_text(std::string_view(text_.data() + held.offset, key.size()), key)) {
        return;  // a repeated entry
      }
    }
  }
  void make_slots(size_t count);
  // contains() for a key whose hash is |hash|, in a table with slots.
  bool find(std::string_view key, size_t hash) const;

  std::string_view text_;
  size_t size_ = 0;
  size_t longest_key_ = 0;
  PageBlock slot_block_;  // the slots, then their tags, all zero at first
  Slot* slots_ = nullptr;
  uint8_t* tags_ = nullptr;
  size_t slot_count_ = 0;
  size_t mask_ = 0;
  TextHash hash_;
};

inline bool ExclusionList::contains(std::string_view key) const {
  return key.size() <= longest_key_ && slot_count_ != 0 && find(key, hash_(key));
}

inline bool ExclusionList::find(std::string_view key, size_t hash) const {
  const uint8_t tag = tag_of(hash);
  const auto wanted = static_cast<uint32_t>(key.size() + 1);
  for (size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
    const uint8_t held_tag = tags_[slot];
    if (held_tag == 0) return false;  // the table is never full
    if (held_tag == tag) {
      const Slot held = slots_[slot];
      if (held.length_plus_one == wanted &&
          equal_text(std::string_view(text_.data() + held.offset, key.size()), key)) {
        return true;
      }
    }
  }
}

}  // namespace varloom

#endif  // VARLOOM_DEFS_EXCLUSION_LIST_H_
