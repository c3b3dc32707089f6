// Hashing and comparing short byte strings, such as symbol names, for hash
// tables.
#ifndef VARLOOM_TEXT_HASH_H_
#define VARLOOM_TEXT_HASH_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/bits.h"
#include "text/simd.h"

namespace varloom {

namespace hash_internal {

template <typename W>
W load(const char* p) {
  W w;
  std::memcpy(&w, p, sizeof(W));
  return w;
}

// Of a word loaded from a text's last bytes, the |rest| of them (1 to the
// word's size - 1) that no word before has taken, and zeros for the others.
// Each byte goes into the state once: a byte taken twice could cancel its
// own change, as the rotation in mix() lines a word's top bits up with the
// same bytes in an overlapping next word.
template <typename W>
W tail_bytes(W word, unsigned rest) {
  const unsigned taken = 8 * (static_cast<unsigned>(sizeof(W)) - rest);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return word << taken;
#else
  return word >> taken;
#endif
}

// The first, middle and last byte of a text of 1 to 3 bytes, which between
// them are all of its bytes.
inline uint32_t short_word(const char* p, size_t n) {
  return static_cast<uint32_t>(static_cast<unsigned char>(p[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(p[n - 1])) << 16;
}

#if SIZE_MAX > 0xFFFFFFFFu
using State = uint64_t;
constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

// One word into the state: the multiply carries each bit of the word to the
// bits above it, the rotation brings the high half back down to the low, so
// that every bit of a word reaches every bit of the state by the next word.
inline uint64_t mix(uint64_t h, uint64_t word) {
  h = (h ^ word) * kMultiplier;
  return (h << 32) | (h >> 32);
}

inline uint64_t finish(uint64_t h) {
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 32);
}
#else
// The same shape in 32-bit words, for 32-bit targets, where a 64-bit
// multiply costs three.
using State = uint32_t;
constexpr uint32_t kMultiplier = 0x9E3779B1u;

inline uint32_t mix(uint32_t h, uint32_t word) {
  h = (h ^ word) * kMultiplier;
  return (h << 16) | (h >> 16);
}

inline uint32_t finish(uint32_t h) {
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  return h ^ (h >> 15);
}
#endif

}  // namespace hash_internal

// A hash of |text| as wide as size_t, mixed so that every bit of the text
// reaches every bit of the hash: texts that differ only in a few bits, at any
// position, spread over the whole range, and a table may take its slot from
// any bits. Whole words are read at a time; a short tail with one load that
// overlaps the words before, of which only its new bytes count. Equal texts
// hash equal; the value is the same in every run.
inline size_t hash_text(std::string_view text) {
  using namespace hash_internal;
  const char* p = text.data();
  const size_t n = text.size();
  // The length goes in as the state: the first word's multiply mixes it.
  State h = static_cast<State>(n);
  constexpr size_t kState = sizeof(State);
  if (n >= kState) {
    const char* const end = p + n;
    for (; end - p >= static_cast<ptrdiff_t>(2 * kState); p += 2 * kState) {
      h = mix(mix(h, load<State>(p)), load<State>(p + kState));
    }
    if (end - p >= static_cast<ptrdiff_t>(kState)) {
      h = mix(h, load<State>(p));
      p += kState;
    }
    if (p < end) h = mix(h, tail_bytes(load<State>(end - kState), static_cast<unsigned>(end - p)));
  } else if (kState == 8 && n >= 4) {
    h = mix(h, static_cast<State>(load<uint32_t>(p) |
                                  static_cast<uint64_t>(load<uint32_t>(p + n - 4)) << 32));
  } else if (n > 0) {
    h = mix(h, short_word(p, n));
  }
  return static_cast<size_t>(finish(h));
}

// a == b, comparing a word at a time; for the short texts of a hash table
// this beats a call to memcmp.
inline bool equal_text(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
#if VARLOOM_SSE2
  // Sixteen bytes at a time, the last sixteen overlapping those before.
  if (n >= 16) {
    const auto same = [&](size_t i) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data() + i));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + i));
      return _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) == 0xFFFF;
    };
    for (size_t i = 0; i + 16 < n; i += 16) {
      if (!same(i)) return false;
    }
    return same(n - 16);
  }
#endif
  if (n < kWordBytes) return n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
  const size_t last = n - kWordBytes;
  for (size_t i = 0; i < last; i += kWordBytes) {
    if (load_word(a.data() + i) != load_word(b.data() + i)) return false;
  }
  return load_word(a.data() + last) == load_word(b.data() + last);
}

}  // namespace varloom

#endif  // VARLOOM_TEXT_HASH_H_
