// Byte-string helpers used to take a map file apart.
#ifndef VARLOOM_TEXT_TEXT_UTIL_H_
#define VARLOOM_TEXT_TEXT_UTIL_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/bits.h"
#include "text/simd.h"

namespace varloom {

// The smallest position at which |pattern| occurs in |text|, trying only
// positions where the whole pattern fits; -1 when there is none. An empty
// pattern is found at position 0.
std::ptrdiff_t find_text(std::string_view text, std::string_view pattern);

// |source| from its first byte that is not a blank (20 hex) to its end; tabs
// are not blanks. The result refers to |source|'s bytes; nothing is copied.
inline std::string_view copy_without_leading_blanks(std::string_view source) {
  size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // A word at a time: the first byte that differs from a blank is the
  // lowest nonzero byte of the word XOR a word of blanks.
  for (; i + kWordBytes <= source.size(); i += kWordBytes) {
    if (const Word other = load_word(source.data() + i) ^ (kWordOnes * ' ')) {
      i += lowest_bit(other) / 8;
      return std::string_view(source.data() + i, source.size() - i);
    }
  }
#endif
  while (i < source.size() && source[i] == ' ') ++i;
  return std::string_view(source.data() + i, source.size() - i);
}

// The same for a |source| whose first sixteen bytes may be read even where
// it is shorter, as a line in a reader's padded buffer: sixteen bytes at
// once, where most lines have their first other byte.
inline std::string_view copy_without_leading_blanks_padded(std::string_view source) {
#if VARLOOM_SSE2
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source.data()));
  const auto others =
      static_cast<uint32_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))) & 0xFFFF);
  if (others != 0) {
    const size_t i = std::min<size_t>(lowest_bit(others), source.size());
    return std::string_view(source.data() + i, source.size() - i);
  }
  if (source.size() <= 16) return std::string_view(source.data() + source.size(), 0);
  return copy_without_leading_blanks(source.substr(16));
#else
  return copy_without_leading_blanks(source);
#endif
}

}  // namespace varloom

#endif  // VARLOOM_TEXT_TEXT_UTIL_H_
