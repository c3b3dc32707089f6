#include "defs/exclusion_list.h"

#include <algorithm>
#include <new>

#include "io/text_mode.h"
#include "text/byte_count.h"
#include "text/inline.h"

namespace varloom {

const char kExclusionFileName[] = "remove.def";

namespace {

// At least two slots an entry, counted before the table is made, so that
// the table is at most half full and costs at most 36 bytes an entry (9 a
// slot) whatever the file's bytes: a sparse file of gigabytes may hold two.
constexpr size_t kSlotsPerEntry = 2;
constexpr size_t kMinSlots = 16;

}  // namespace

// The entries' placing in the index.
struct ExclusionList::Placing {
  const TextHash hash;
  const char* const text;
  Slot* const slots;
  uint8_t* const tags;
  const size_t mask;
  size_t longest;
  size_t left;  // the entries still to place

  // Adds |key|, a view into the text, unless it is there already; false,
  // to stop, once the counted entries are placed. The table has room for
  // them.
  [[gnu::always_inline]] bool place(std::string_view key) {
    if (left == 0) return false;
    --left;
    if (key.size() > longest) longest = key.size();
    const size_t key_hash = hash(key);
    const uint8_t tag = tag_of(key_hash);
    const auto length_plus_one = static_cast<uint32_t>(key.size() + 1);
    for (size_t slot = key_hash & mask;; slot = (slot + 1) & mask) {
      const uint8_t held = tags[slot];
      if (held == 0) {
        tags[slot] = tag;
        slots[slot] = {static_cast<uint32_t>(key.data() - text), length_plus_one};
        return true;
      }
      if (held == tag && slots[slot].length_plus_one == length_plus_one &&
          equal_text(std::string_view(text + slots[slot].offset, key.size()), key)) {
        return true;  // a repeated entry
      }
    }
  }
};

void ExclusionList::read(std::string_view text, uint64_t seed) {
  // The entries are counted first, a line feed each and the last line
  // without one, then placed.
  read_counted(text, count_byte(text, '\n') + (!text.empty() && text.back() != '\n' ? 1 : 0), seed);
}

void ExclusionList::read_counted(std::string_view text, size_t entries, uint64_t seed) {
  // Entries are 32-bit offsets into the text.
  if (text.size() >= UINT32_MAX) throw std::bad_alloc();
  text_ = text;
  hash_ = TextHash(seed);
  size_ = entries;
  lengths_.clear();
  lengths_made_ = false;
  if (size_ > SIZE_MAX / kSlotsPerEntry) throw std::bad_alloc();
  make_slots(size_ * kSlotsPerEntry);
  // The index's fields in locals while the entries are placed: a write of
  // a tag, a byte, could be a write to any field as far as the compiler
  // knows, and would have each entry read them all again.
  Placing placing{hash_, text_.data(), slots_, tags_, mask_, 0, size_};
  for_each_text_line(
      text_, [&](std::string_view key) VARLOOM_INLINE_LAMBDA { return placing.place(key); });
  longest_key_ = placing.longest;
}

void ExclusionList::make_slots(size_t count) {
  size_t capacity = kMinSlots;
  while (capacity < count) {
    if (capacity > SIZE_MAX / (sizeof(Slot) + 1) / 2) throw std::bad_alloc();
    capacity *= 2;
  }
  // Zero tags are free slots.
  slot_block_ = PageBlock(capacity * (sizeof(Slot) + 1));
  slots_ = reinterpret_cast<Slot*>(slot_block_.data());
  tags_ = reinterpret_cast<uint8_t*>(slot_block_.data() + capacity * sizeof(Slot));
  slot_count_ = capacity;
  mask_ = capacity - 1;
}

const std::vector<uint32_t>& ExclusionList::lengths() const {
  if (!lengths_made_) {
    for (size_t i = 0; i < slot_count_; ++i) {
      if (tags_[i] != 0) lengths_.push_back(slots_[i].length_plus_one - 1);
    }
    std::sort(lengths_.begin(), lengths_.end());
    lengths_.erase(std::unique(lengths_.begin(), lengths_.end()), lengths_.end());
    lengths_made_ = true;
  }
  return lengths_;
}

bool ExclusionList::contains_hashed(std::string_view key) const {
  return lookup().contains(key, hash_(key));
}

}  // namespace varloom
