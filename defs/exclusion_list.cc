#include "defs/exclusion_list.h"

#include <new>

#include "io/text_mode.h"

namespace varloom {

const char kExclusionFileName[] = "remove.def";

void ExclusionList::read(Bytes bytes) {
  // Entries are 32-bit offsets into the file's bytes.
  if (bytes.size() >= UINT32_MAX) throw std::bad_alloc();
  bytes_ = std::move(bytes);
  size_ = 0;
  longest_key_ = 0;

  // The table's size from the number of lines, counted first, so that the
  // table is made once and as small as it may be.
  char* const end = text_end(bytes_.data(), bytes_.size());
  const size_t lines = count_text_lines(bytes_.data(), end);
  constexpr unsigned kHashBits = sizeof(size_t) * 8;
  size_t capacity = 16;
  shift_ = kHashBits - 4;
  while (capacity - capacity / 4 < lines) {
    capacity *= 2;
    --shift_;
  }
  slots_ = ZeroedArray<Slot>(capacity);
  mask_ = capacity - 1;

  const char* const base = bytes_.data();
  for_each_text_line_before(bytes_.data(), end, [&](std::string_view key) {
    if (!key.empty() && key.back() == '\n') key.remove_suffix(1);
    ++size_;
    if (key.size() > longest_key_) longest_key_ = key.size();
    const auto length_plus_one = static_cast<uint32_t>(key.size() + 1);
    size_t slot = hash_text(key) >> shift_;
    for (;;) {
      Slot& held = slots_[slot];
      if (held.length_plus_one == 0) {
        held = {static_cast<uint32_t>(key.data() - base), length_plus_one};
        break;
      }
      if (held.length_plus_one == length_plus_one &&
          equal_text(std::string_view(base + held.offset, key.size()), key)) {
        break;  // a repeated entry
      }
      slot = (slot + 1) & mask_;
    }
    return true;
  });
}

}  // namespace varloom
