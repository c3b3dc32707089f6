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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/bits.h"

namespace varloom {

namespace text_mode_internal {

// Calls on_line_feed(lf) for each line feed in [from, end), in order, until
// it returns false. Returns false when it was stopped.
template <typename F>
bool for_each_line_feed(char* from, char* const end, F&& on_line_feed) {
#if defined(__SSE2__)
  // Sixty-four bytes at a time: a bit for each line feed among them.
  const __m128i line_feeds = _mm_set1_epi8('\n');
  for (; end - from >= 64; from += 64) {
    uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * i));
      mask |= static_cast<uint64_t>(
                  static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feeds))))
              << (16 * i);
    }
    for (; mask != 0; mask &= mask - 1) {
      if (!on_line_feed(from + lowest_bit(mask))) return false;
    }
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

// The line from |start| to the line feed at |lf|, without a carriage return
// directly before the line feed: that byte becomes the line's line feed, so
// the line stays one view into the bytes.
inline std::string_view line_to(char* start, char* lf) {
  if (lf > start && lf[-1] == '\r') *--lf = '\n';
  return std::string_view(start, static_cast<size_t>(lf + 1 - start));
}

}  // namespace text_mode_internal

// Splits the raw bytes of a whole text file into its lines as text mode
// reads them and calls f(std::string_view line) for each, in order, until f
// returns false. The bytes are changed in place and must outlive the lines.
// Returns false when f stopped the walk.
template <typename F>
bool for_each_text_line(char* data, size_t size, F f) {
  if (size == 0) return true;  // |data| may be null then
  char* end = data + size;
  if (void* eof = std::memchr(data, '\x1a', size)) end = static_cast<char*>(eof);
  char* start = data;
  if (!text_mode_internal::for_each_line_feed(data, end, [&](char* lf) {
        const std::string_view line = text_mode_internal::line_to(start, lf);
        start = lf + 1;
        return f(line);
      })) {
    return false;
  }
  if (start < end) return f(std::string_view(start, static_cast<size_t>(end - start)));
  return true;
}

}  // namespace varloom

#endif  // VARLOOM_IO_TEXT_MODE_H_
