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

  // read() with the entries counted already: |entries| lines of |text|. A
  // text that holds more, as a mapped file that grew after its lines were
  // counted, has only its first |entries| lines indexed.
  void read_counted(std::string_view text, size_t entries, uint64_t seed);

  // The number of entries, repeated ones included.
  size_t size() const { return size_; }

  // The length of the longest entry; 0 without entries.
  size_t longest_key() const { return longest_key_; }

  // The bytes that the index takes.
  size_t index_bytes() const { return slot_block_.size(); }

  // True when an entry equals |key|.
  bool contains(std::string_view key) const;

  // The entries' lengths, each once, in increasing order: made at the
  // first call after a read, in time n log n in the entries, 4 bytes each.
  // Throws std::bad_alloc when they do not fit in memory.
  const std::vector<uint32_t>& lengths() const;

  // The look-ups of a batch of keys, each in two steps, with the index's
  // place and size copied: values that the compiler keeps in registers,
  // which writes through char pointers between the look-ups (as the list's
  // text is written) cannot change. Valid while the list stays as it is.
  class Lookup;
  Lookup lookup() const;

  // The look-ups of the prefixes of one text, in order of growing length,
  // which together cost time linear in the text's length, not in the
  // square of it: each prefix's hash starts from the one before.
  class Prefixes {
   public:
    Prefixes(const ExclusionList& list, std::string_view text)
        : list_(list), text_(text), hashes_(list.hash_, text) {}

    // True when an entry equals the text's first |length| bytes; |length|
    // is at least that of the call before, and at most the text's.
    bool contains(size_t length);

   private:
    const ExclusionList& list_;
    std::string_view text_;
    TextHash::Prefixes hashes_;
  };

 private:
  // contains() of a key no longer than the longest entry.
  bool contains_hashed(std::string_view key) const;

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

  void make_slots(size_t count);
  struct Placing;

  std::string_view text_;
  size_t size_ = 0;
  size_t longest_key_ = 0;
  // lengths(), made when first asked for: only the prefix rule needs it.
  mutable std::vector<uint32_t> lengths_;
  mutable bool lengths_made_ = false;
  PageBlock slot_block_;  // the slots, then their tags, all zero at first
  Slot* slots_ = nullptr;
  uint8_t* tags_ = nullptr;
  size_t slot_count_ = 0;
  size_t mask_ = 0;
  TextHash hash_;
};

class ExclusionList::Lookup {
 public:
  explicit Lookup(const ExclusionList& list)
      : hash_(list.hash_),
        text_(list.text_.data()),
        slots_(list.slots_),
        tags_(list.tags_),
        mask_(list.mask_),
        // Without slots, no key: a list that was never read has none.
        key_bound_(list.slot_count_ != 0 ? list.longest_key_ + 1 : 0) {}

  // The hash of |key| for contains(key, hash), with the memory that its
  // look-up reads first asked for, so that several look-ups wait for
  // memory together. A key longer than every entry is hashed all the same:
  // it is rare, and a test for it costs more.
  size_t prepare(std::string_view key) const {
    const size_t hash = hash_(key);
    __builtin_prefetch(tags_ + (hash & mask_));
    __builtin_prefetch(slots_ + (hash & mask_));
    return hash;
  }

  // True when an entry equals |key|, whose hash is |hash|.
  bool contains(std::string_view key, size_t hash) const {
    if (key.size() >= key_bound_) return false;
    const uint8_t tag = tag_of(hash);
    const auto wanted = static_cast<uint32_t>(key.size() + 1);
    for (size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
      const uint8_t held_tag = tags_[slot];
      if (held_tag == 0) return false;  // the table is never full
      if (held_tag == tag) {
        const Slot held = slots_[slot];
        if (held.length_plus_one == wanted &&
            equal_text(std::string_view(text_ + held.offset, key.size()), key)) {
          return true;
        }
      }
    }
  }

 private:
  TextHash hash_;
  const char* text_;
  const Slot* slots_;
  const uint8_t* tags_;
  size_t mask_;
  size_t key_bound_;  // the keys shorter than this may be entries
};

inline ExclusionList::Lookup ExclusionList::lookup() const { return Lookup(*this); }

inline bool ExclusionList::contains(std::string_view key) const {
  // A key longer than every entry is never hashed; that test stays inline
  // at each caller, the hash and probe do not.
  return key.size() <= longest_key_ && slot_count_ != 0 && contains_hashed(key);
}

inline bool ExclusionList::Prefixes::contains(size_t length) {
  return length <= list_.longest_key_ && list_.slot_count_ != 0 &&
         list_.lookup().contains(text_.substr(0, length), hashes_(length));
}

}  // namespace varloom

#endif  // VARLOOM_DEFS_EXCLUSION_LIST_H_
