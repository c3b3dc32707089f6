// The text-mode rules for reading input files, the same on every platform.
#ifndef VARLOOM_IO_TEXT_MODE_H_
#define VARLOOM_IO_TEXT_MODE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varloom {

namespace text_mode_internal {

// Hands the line from |start| to the line feed at |lf| to |f|, dropping a
// carriage return directly before the line feed: that byte becomes the
// line's line feed, so the line stays one view into the bytes.
template <typename F>
bool emit_line(char* start, char* lf, F& f) {
  if (lf > start && lf[-1] == '\r') *--lf = '\n';
  return f(std::string_view(start, static_cast<size_t>(lf + 1 - start)));
}

}  // namespace text_mode_internal

// Splits the raw bytes of a text file into its lines as text mode reads them
// and calls f(std::string_view line) for each, in order, until f returns
// false:
// - a byte 1A ends the file: neither it nor anything after it is read;
// - a carriage return directly before a line feed is dropped, so CR LF reads
//   as LF (and CR CR LF as CR LF); every other carriage return stays;
// - each line keeps its line feed; the last line may end in none.
// The bytes are changed in place and must outlive the lines. Returns false
// when f stopped the walk.
template <typename F>
bool for_each_text_line(char* data, size_t size, F f) {
  using text_mode_internal::emit_line;
  if (size == 0) return true;  // |data| may be null then
  char* end = data + size;
  if (void* eof = std::memchr(data, '\x1a', size)) end = static_cast<char*>(eof);
  char* start = data;
  char* scan = data;
#if defined(__SSE2__)
  // Sixty-four bytes at a time: a bit for each line feed among them.
  const __m128i line_feeds = _mm_set1_epi8('\n');
  for (; end - scan >= 64; scan += 64) {
    uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scan + 16 * i));
      mask |= static_cast<uint64_t>(
                  static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feeds))))
              << (16 * i);
    }
    while (mask != 0) {
      char* const lf = scan + __builtin_ctzll(mask);
      mask &= mask - 1;
      if (!emit_line(start, lf, f)) return false;
      start = lf + 1;
    }
  }
  if (scan < start) scan = start;
#endif
  while (char* lf = static_cast<char*>(std::memchr(scan, '\n', static_cast<size_t>(end - scan)))) {
    if (!emit_line(start, lf, f)) return false;
    start = scan = lf + 1;
  }
  if (start < end) return f(std::string_view(start, static_cast<size_t>(end - start)));
  return true;
}

}  // namespace varloom

#endif  // VARLOOM_IO_TEXT_MODE_H_
