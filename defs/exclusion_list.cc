#include "defs/exclusion_list.h"

#include <new>

#include "io/text_mode.h"

namespace varloom {

const char kExclusionFileName[] = "remove.def";

namespace {

// The table starts with a slot for every 16 bytes of text, about one and a
// half per entry of an ordinary file, and doubles when it is three quarters
// full.
constexpr size_t kBytesPerSlot = 8;
constexpr size_t kMinSlots = 16;

}  // namespace

void ExclusionList::read(std::string_view text, uint64_t seed) {
  // Entries are 32-bit offsets into the text.
  if (text.size() >= UINT32_MAX) throw std::bad_alloc();
  text_ = text;
  hash_ = TextHash(seed);
  size_ = 0;
  distinct_ = 0;
  longest_key_ = 0;
  make_slots(text_.size() / kBytesPerSlot);
  for_each_text_line(text_, [&](std::string_view key) {
    ++size_;
    if (key.size() > longest_key_) longest_key_ = key.size();
    if (distinct_ == grow_at_) grow();
    insert(key);
    return true;
  });
}

void ExclusionList::make_slots(size_t count) {
  size_t capacity = kMinSlots;
  while (capacity < count) {
    if (capacity > SIZE_MAX / sizeof(Slot) / 2) throw std::bad_alloc();
    capacity *= 2;
  }
  // Zero bytes are free slots.
  slot_block_ = PageBlock(capacity * sizeof(Slot));
  slots_ = reinterpret_cast<Slot*>(slot_block_.data());
  slot_count_ = capacity;
  mask_ = capacity - 1;
  grow_at_ = capacity / 4 * 3;
}

void ExclusionList::grow() {
  // Three quarters full: twice the slots, every entry placed again.
  const PageBlock old = std::move(slot_block_);
  const Slot* const old_slots = reinterpret_cast<const Slot*>(old.data());
  const size_t old_count = slot_count_;
  make_slots(old_count * 2);
  distinct_ = 0;
  for (size_t i = 0; i < old_count; ++i) {
    const Slot& held = old_slots[i];
    if (held.length_plus_one != 0) {
      insert(std::string_view(text_.data() + held.offset, held.length_plus_one - 1));
    }
  }
}

}  // namespace varloom
