#include "defs/exclusion_list.h"

#include <new>

#include "io/text_mode.h"
#include "text/hash.h"

namespace varloom {

const char kExclusionFileName[] = "remove.def";

namespace {

std::string_view without_line_feed(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return line;
}

}  // namespace

void ExclusionList::read(Bytes bytes) {
  bytes_ = std::move(bytes);  // the entries point into bytes_
  keys_.clear();
  // Names are rarely shorter than this; the guess saves regrowing the list.
  keys_.reserve(bytes_.size() / 12 + 1);
  for_each_text_line(bytes_.data(), bytes_.size(), [this](std::string_view line) {
    keys_.push_back(without_line_feed(line));
    return true;
  });

  size_t capacity = 16;
  shift_ = 64 - 4;
  while (capacity < keys_.size() * 2) {
    capacity *= 2;
    --shift_;
  }
  slots_.reset(static_cast<uint32_t*>(std::calloc(capacity, sizeof(uint32_t))));
  if (!slots_) throw std::bad_alloc();
  mask_ = capacity - 1;
  for (size_t i = 0; i < keys_.size(); ++i) {
    const std::string_view key = keys_[i];
    size_t slot = static_cast<size_t>(hash_text(key) >> shift_);
    for (;;) {
      const uint32_t held = slots_[slot];
      if (held == 0) {
        slots_[slot] = static_cast<uint32_t>(i + 1);
        break;
      }
      if (equal_text(keys_[held - 1], key)) break;  // a repeated entry
      slot = (slot + 1) & mask_;
    }
  }
}

}  // namespace varloom
