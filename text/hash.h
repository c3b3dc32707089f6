// A fast non-cryptographic hash for short byte strings such as symbol names.
#ifndef VARLOOM_TEXT_HASH_H_
#define VARLOOM_TEXT_HASH_H_

#include <cstdint>
#include <cstring>
#include <string_view>

namespace varloom {

// Mixes eight bytes at a time; equal texts hash equal within one process.
inline uint64_t hash_text(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
    p += 8;
    n -= 8;
  }
  if (n > 0) {
    uint64_t word = 0;
    std::memcpy(&word, p, n);
    h = (h ^ word) * 0x94D049BB133111EBull;
    h ^= h >> 29;
  }
  return h ^ (h >> 32);
}

}  // namespace varloom

#endif  // VARLOOM_TEXT_HASH_H_
