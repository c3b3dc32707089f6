// Bit tricks for the word-at-a-time scans.
#ifndef VARLOOM_TEXT_BITS_H_
#define VARLOOM_TEXT_BITS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace varloom {

// The index of the lowest set bit of |x|, which must not be 0.
inline unsigned lowest_bit(uint32_t x) { return static_cast<unsigned>(__builtin_ctz(x)); }

// The same for 64 bits. On 32-bit targets two 32-bit counts, since a 64-bit
// count would be a library call.
inline unsigned lowest_bit(uint64_t x) {
#if UINTPTR_MAX > 0xFFFFFFFFu
  return static_cast<unsigned>(__builtin_ctzll(x));
#else
  const auto low = static_cast<uint32_t>(x);
  return low != 0 ? lowest_bit(low) : 32 + lowest_bit(static_cast<uint32_t>(x >> 32));
#endif
}

// The machine's word, for scans that take a word's bytes at once: eight
// bytes on 64-bit targets, four on 32-bit ones, where wider words would cost
// two of everything.
#if UINTPTR_MAX > 0xFFFFFFFFu
using Word = uint64_t;
#else
using Word = uint32_t;
#endif
constexpr size_t kWordBytes = sizeof(Word);
constexpr Word kWordOnes = ~Word{0} / 0xFF;  // 01 in every byte
constexpr Word kWordHighBits = kWordOnes * 0x80;

inline Word load_word(const char* p) {
  Word w;
  std::memcpy(&w, p, sizeof(w));
  return w;
}

}  // namespace varloom

#endif  // VARLOOM_TEXT_BITS_H_
