// Hashing and comparing short byte strings, such as symbol names, for hash
// tables.
#ifndef VARLOOM_TEXT_HASH_H_
#define VARLOOM_TEXT_HASH_H_

#include <cstdint>
#include <cstring>
#include <string_view>

namespace varloom {

namespace hash_internal {

inline uint64_t load64(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

inline uint64_t load32(const char* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

}  // namespace hash_internal

// Folds in eight bytes at a time with a multiply; a short tail is read with
// overlapping loads instead of a byte loop. Only the high bits are well
// mixed: tables take their slot from the top of the value. Equal texts hash
// equal within one process.
inline uint64_t hash_text(std::string_view text) {
  using namespace hash_internal;
  const char* p = text.data();
  const size_t n = text.size();
  uint64_t h = n * kMultiplier;
  if (n >= 8) {
    const char* const last = p + n - 8;
    for (; p < last; p += 8) h = (h ^ load64(p)) * kMultiplier;
    h = (h ^ load64(last)) * kMultiplier;
  } else if (n >= 4) {
    h = (h ^ (load32(p) | (load32(p + n - 4) << 32))) * kMultiplier;
  } else if (n > 0) {
    const uint64_t word = static_cast<unsigned char>(p[0]) |
                          static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
                          static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
    h = (h ^ word) * kMultiplier;
  }
  return h;
}

// a == b, comparing eight bytes at a time; for the short texts of a hash
// table this beats a call to memcmp.
inline bool equal_text(std::string_view a, std::string_view b) {
  using namespace hash_internal;
  const size_t n = a.size();
  if (n != b.size()) return false;
  if (n < 8) return n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
  const size_t last = n - 8;
  for (size_t i = 0; i < last; i += 8) {
    if (load64(a.data() + i) != load64(b.data() + i)) return false;
  }
  return load64(a.data() + last) == load64(b.data() + last);
}

}  // namespace varloom

#endif  // VARLOOM_TEXT_HASH_H_
