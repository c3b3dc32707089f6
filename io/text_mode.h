// The text-mode rules for reading input files, the same on every platform:
// - a byte 1A ends the file: neither it nor anything after it is read;
// - a carriage return directly before a line feed is dropped, so CR LF reads
//   as LF (and CR CR LF as CR LF); every other carriage return stays;
// - each line keeps its line feed; the last line may end in none.
#ifndef VARLOOM_IO_TEXT_MODE_H_
#define VARLOOM_IO_TEXT_MODE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/bits.h"
#include "text/simd.h"

namespace varloom {

namespace text_mode_internal {

// Calls on_line_feed(lf) for each line feed in [from, end), in order, until
// it returns false. Returns false when it was stopped.
template <typename F>
bool for_each_line_feed(char* from, char* const end, F&& on_line_feed) {
#if VARLOOM_SSE2
  // Sixty-four bytes at a time, with a bit for each line feed among them in
  // masks of the machine's word: one on 64-bit targets, two on 32-bit ones.
  const __m128i line_feeds = _mm_set1_epi8('\n');
  const auto lf_bits = [&](const char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<Word>(
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feeds))));
  };
  for (; end - from >= 64; from += 64) {
#if UINTPTR_MAX > 0xFFFFFFFFu
    Word mask = lf_bits(from) | lf_bits(from + 16) << 16 | lf_bits(from + 32) << 32 |
                lf_bits(from + 48) << 48;
    for (; mask != 0; mask &= mask - 1) {
      if (!on_line_feed(from + lowest_bit(mask))) return false;
    }
#else
    Word mask = lf_bits(from) | lf_bits(from + 16) << 16;
    Word upper = lf_bits(from + 32) | lf_bits(from + 48) << 16;
    for (; mask != 0; mask &= mask - 1) {
      if (!on_line_feed(from + lowest_bit(mask))) return false;
    }
    for (; upper != 0; upper &= upper - 1) {
      if (!on_line_feed(from + 32 + lowest_bit(upper))) return false;
    }
#endif
  }
#endif
  while (from < end) {
    char* const lf = static_cast<char*>(std::memchr(from, '\n', static_cast<size_t>(end - from)));
    if (lf == nullptr) break;
    if (!on_line_feed(lf)) return false;
    from = lf + 1;
  }
  return true;
}

// The number of line feeds in [from, end).
inline size_t count_line_feeds(const char* from, const char* const end) {
  size_t count = 0;
#if VARLOOM_SSE2
  // Each compare gives -1 in a byte lane per line feed; subtracting counts
  // them in the lanes, and the lanes are summed before any can overflow.
  // Sixty-four bytes a step, in two sets of lanes that take 127 steps each
  // before they must be summed.
  const __m128i line_feeds = _mm_set1_epi8('\n');
  const auto lf_lanes = [&](const char* p) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), line_feeds);
  };
  while (end - from >= 64) {
    __m128i a = _mm_setzero_si128();
    __m128i b = _mm_setzero_si128();
    for (int i = 0; i < 127 && end - from >= 64; ++i, from += 64) {
      a = _mm_sub_epi8(_mm_sub_epi8(a, lf_lanes(from)), lf_lanes(from + 16));
      b = _mm_sub_epi8(_mm_sub_epi8(b, lf_lanes(from + 32)), lf_lanes(from + 48));
    }
    const __m128i sums =
        _mm_add_epi64(_mm_sad_epu8(a, _mm_setzero_si128()), _mm_sad_epu8(b, _mm_setzero_si128()));
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; from < end; ++from) count += *from == '\n';
  return count;
}

// The line from |start| to the line feed at |lf|, without a carriage return
// directly before the line feed: that byte becomes the line's line feed, so
// the line stays one view into the bytes. The byte before |start| must be
// readable and, when it comes before the line, no carriage return: the
// previous line's line feed, or padding.
inline std::string_view line_to(char* start, char* lf) {
  if (lf[-1] == '\r') *--lf = '\n';
  return std::string_view(start, static_cast<size_t>(lf + 1 - start));
}

// for_each_text_line for bytes whose text ends at |end|, before any 1A.
template <typename F>
bool for_each_line_before(char* data, char* end, F& f) {
  char* start = data;
  if (!for_each_line_feed(data, end, [&](char* lf) {
        // Nothing may be read before |data|: a first line of only a line
        // feed is taken as it is.
        const std::string_view line = lf == data ? std::string_view(lf, 1) : line_to(start, lf);
        start = lf + 1;
        return f(line);
      })) {
    return false;
  }
  if (start < end) return f(std::string_view(start, static_cast<size_t>(end - start)));
  return true;
}

}  // namespace text_mode_internal

// Where the text in |size| bytes at |data| ends: at the first 1A, or after
// the last byte.
inline char* text_end(char* data, size_t size) {
  if (size == 0) return data;
  void* eof = std::memchr(data, '\x1a', size);
  return eof ? static_cast<char*>(eof) : data + size;
}

// The number of lines in the text from |data| to |end|, as
// for_each_text_line finds them.
inline size_t count_text_lines(const char* data, const char* end) {
  if (end == data) return 0;
  return text_mode_internal::count_line_feeds(data, end) + (end[-1] == '\n' ? 0 : 1);
}

// Splits the raw bytes of a whole text file into its lines as text mode
// reads them and calls f(std::string_view line) for each, in order, until f
// returns false. The bytes are changed in place and must outlive the lines.
// Returns false when f stopped the walk.
template <typename F>
bool for_each_text_line(char* data, size_t size, F f) {
  if (size == 0) return true;  // |data| may be null then
  return text_mode_internal::for_each_line_before(data, text_end(data, size), f);
}

// The same for bytes whose text ends at |end|, as text_end() tells.
template <typename F>
bool for_each_text_line_before(char* data, char* end, F f) {
  return text_mode_internal::for_each_line_before(data, end, f);
}

}  // namespace varloom

#endif  // VARLOOM_IO_TEXT_MODE_H_
