#include "defs/exclusion_list.h"

#include <new>

#include "io/text_mode.h"

namespace varloom {

const char kExclusionFileName[] = "remove.def";

void ExclusionList::read(Bytes bytes) {
  // Keys are 32-bit offsets into the file's bytes.
  if (bytes.size() > UINT32_MAX) throw std::bad_alloc();
  bytes_ = std::move(bytes);
  keys_.clear();
  longest_key_ = 0;
  // Names are rarely shorter than this; the guess saves regrowing the list.
  keys_.reserve(bytes_.size() / 12 + 1);
  const char* const base = bytes_.data();
  for_each_text_line(bytes_.data(), bytes_.size(), [&](std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    keys_.push_back(
        {static_cast<uint32_t>(line.data() - base), static_cast<uint32_t>(line.size())});
    if (line.size() > longest_key_) longest_key_ = line.size();
    return true;
  });

  constexpr unsigned kHashBits = sizeof(size_t) * 8;
  size_t capacity = 16;
  shift_ = kHashBits - 4;
  while (capacity < keys_.size() * 2) {
    capacity *= 2;
    --shift_;
  }
  slots_.reset(static_cast<Slot*>(std::calloc(capacity, sizeof(Slot))));
  if (!slots_) throw std::bad_alloc();
  mask_ = capacity - 1;
  const Key* const keys = keys_.data();
  for (size_t i = 0; i < keys_.size(); ++i) {
    const std::string_view key(base + keys[i].offset, keys[i].length);
    const size_t hash = hash_text(key);
    const auto fingerprint = static_cast<uint32_t>(hash);
    size_t slot = hash >> shift_;
    for (;;) {
      Slot& held = slots_[slot];
      if (held.key == 0) {
        held = {static_cast<uint32_t>(i + 1), fingerprint};
        break;
      }
      if (held.fingerprint == fingerprint && equal_text(this->key(held.key - 1), key)) {
        break;  // a repeated entry
      }
      slot = (slot + 1) & mask_;
    }
  }
}

}  // namespace varloom
