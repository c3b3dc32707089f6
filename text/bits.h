// Bit tricks for the word-at-a-time scans.
#ifndef VARLOOM_TEXT_BITS_H_
#define VARLOOM_TEXT_BITS_H_

#include <cstdint>

namespace varloom {

// The index of the lowest set bit of |x|, which must not be 0. On 32-bit
// targets two 32-bit counts, since a 64-bit count would be a library call.
inline unsigned lowest_bit(uint64_t x) {
#if UINTPTR_MAX > 0xFFFFFFFFu
  return static_cast<unsigned>(__builtin_ctzll(x));
#else
  const auto low = static_cast<uint32_t>(x);
  return low != 0 ? static_cast<unsigned>(__builtin_ctz(low))
                  : 32 + static_cast<unsigned>(__builtin_ctz(static_cast<uint32_t>(x >> 32)));
#endif
}

}  // namespace varloom

#endif  // VARLOOM_TEXT_BITS_H_
