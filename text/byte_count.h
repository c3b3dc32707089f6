// Counting one byte value in a text, such as the line feeds of a file.
#ifndef VARLOOM_TEXT_BYTE_COUNT_H_
#define VARLOOM_TEXT_BYTE_COUNT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/bits.h"
#include "text/simd.h"

namespace varloom {

// The number of bytes of |text| equal to |c|, sixteen bytes or a word at a
// time: a few instructions for each sixteen bytes, where a call for each
// line would cost a few dozen for each line. From the end backwards: a text
// just read forwards is still in the cache at its end, and a pass that
// reads it forwards after this one finds its start there.
inline size_t count_byte(std::string_view text, char c) {
  const char* const p = text.data();
  size_t n = text.size();
  size_t count = 0;
#if VARLOOM_SSE2
  const __m128i wanted = _mm_set1_epi8(c);
  while (n >= 16) {
    // Each byte lane counts its matches of up to 255 blocks (a match is -1,
    // taken away), then the lanes are summed.
    const size_t blocks = n / 16 < 255 ? n / 16 : 255;
    __m128i lanes = _mm_setzero_si128();
    for (size_t b = 0; b < blocks; ++b) {
      n -= 16;
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, wanted));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#else
  constexpr Word kLow7 = ~kWordHighBits;
  const Word wanted = kWordOnes * static_cast<unsigned char>(c);
  for (; n >= kWordBytes; n -= kWordBytes) {
    // The high bit of exactly each zero byte of x, then one 1 for each such
    // byte summed into the top byte by a multiply.
    const Word x = load_word(p + n - kWordBytes) ^ wanted;
    const Word zero = ~(((x & kLow7) + kLow7) | x | kLow7);
    count += static_cast<size_t>(((zero >> 7) * kWordOnes) >> (8 * (kWordBytes - 1)));
  }
#endif
  while (n > 0) count += p[--n] == c ? 1 : 0;
  return count;
}

}  // namespace varloom

#endif  // VARLOOM_TEXT_BYTE_COUNT_H_
