#include "defs/exclusion_list.h"

#include <new>

#include "io/text_mode.h"
#include "text/byte_count.h"

namespace varloom {

const char kExclusionFileName[] = "remove.def";

namespace {

// At least two slots an entry, counted before the table is made, so that
// the table is at most half full and costs at most 36 bytes an entry (9 a
// slot) whatever the file's bytes: a sparse file of gigabytes may hold two.
constexpr size_t kSlotsPerEntry = 2;
constexpr size_t kMinSlots = 16;

}  // namespace

void ExclusionList::read(std::string_view text, uint64_t seed) {
  // Entries are 32-bit offsets into the text.
  if (text.size() >= UINT32_MAX) throw std::bad_alloc();
  text_ = text;
  hash_ = TextHash(seed);
  // The entries are counted first, a line feed each and the last line
  // without one, then placed.
  size_ = count_byte(text_, '\n') + (!text_.empty() && text_.back() != '\n' ? 1 : 0);
  if (size_ > SIZE_MAX / kSlotsPerEntry) throw std::bad_alloc();
  make_slots(size_ * kSlotsPerEntry);
  longest_key_ = 0;
  for_each_text_line(text_, [&](std::string_view key) {
    if (key.size() > longest_key_) longest_key_ = key.size();
    insert(key);
    return true;
  });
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

}  // namespace varloom
