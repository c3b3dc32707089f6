#include "io/text_mode.h"

#include <algorithm>
#include <new>

namespace varloom {

namespace {

// The first allocation for a source of unknown size, and the most that a
// size from the file system may ask for at once: a sparse file may claim
// gigabytes and end its text after a few bytes.
constexpr size_t kFirstChunk = size_t{64} * 1024;
constexpr uint64_t kMaxFirstRead = uint64_t{1} << 20;

}  // namespace

bool read_text(ByteSource* source, uint64_t size_hint, Bytes* text) {
  // One byte more than the size, so that one read also sees the end.
  text->resize(size_hint == 0 ? kFirstChunk
                              : static_cast<size_t>(std::min(size_hint, kMaxFirstRead) + 1));
  size_t used = 0;
  for (;;) {
    if (used == text->size()) {
      if (text->size() > text->max_size() / 2) throw std::bad_alloc();
      text->resize(text->size() * 2);
    }
    size_t got = 0;
    if (!source->read(text->data() + used, text->size() - used, &got)) return false;
    if (got == 0) break;
    const char* const fresh = text->data() + used;
    used += got;
    if (const void* end = std::memchr(fresh, kEndOfText, got)) {
      used = static_cast<size_t>(static_cast<const char*>(end) - text->data());
      break;
    }
  }
  text->resize(used);
  return true;
}

}  // namespace varloom
