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

#include "io/byte_source.h"
#include "text/bits.h"
#include "text/bytes.h"
#include "text/inline.h"
#include "text/simd.h"

namespace varloom {

// The byte that ends a text file.
constexpr char kEndOfText = '\x1a';

// Calls on_line_feed(lf) for each line feed in [from, end), in order, until
// it returns false. Returns false when it was stopped.
// |Char| is char or const char.
template <typename Char, typename F>
bool for_each_line_feed(Char* from, Char* const end, F&& on_line_feed) {
#if VARLOOM_SSE2
  // A word's bits of bytes at a time (sixty-four on 64-bit targets, where
  // the mask is one register; thirty-two on 32-bit ones), with a bit for
  // each line feed among them. Lines of a map are short, and a call of
  // memchr for each would cost more than the line.
  const auto lf_bits = [](const char* p) {
    return static_cast<Word>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('\n')))));
  };
  constexpr size_t kBlock = 8 * sizeof(Word);
  for (size_t blocks = static_cast<size_t>(end - from) / kBlock; blocks != 0;
       --blocks, from += kBlock) {
#if UINTPTR_MAX > 0xFFFFFFFFu
    Word mask = lf_bits(from) | lf_bits(from + 16) << 16 | lf_bits(from + 32) << 32 |
                lf_bits(from + 48) << 48;
#else
    Word mask = lf_bits(from) | lf_bits(from + 16) << 16;
#endif
    for (; mask != 0; mask &= mask - 1) {
      if (!on_line_feed(from + lowest_bit(mask))) return false;
    }
  }
#endif
  while (from < end) {
    Char* const lf = static_cast<Char*>(std::memchr(from, '\n', static_cast<size_t>(end - from)));
    if (lf == nullptr) break;
    if (!on_line_feed(lf)) return false;
    from = lf + 1;
  }
  return true;
}

// Calls f(line) for each line of |text|, which holds no 1A, without its
// line end (a line feed, and a carriage return directly before it), in
// order, until f returns false. Returns false when f stopped it.
template <typename F>
bool for_each_text_line(std::string_view text, F&& f) {
  const char* start = text.data();
  const char* const end = start + text.size();
  // An empty first line: its line feed is the one with no byte before it.
  // Every other line feed's byte before it lies in the text.
  if (start != end && *start == '\n') {
    if (!f(std::string_view(start, 0))) return false;
    ++start;
  }
  if (!for_each_line_feed(start, end, [&](const char* lf) VARLOOM_INLINE_LAMBDA {
        const char* const line_end = lf[-1] == '\r' ? lf - 1 : lf;
        const std::string_view line(start, static_cast<size_t>(line_end - start));
        start = lf + 1;
        return f(line);
      })) {
    return false;
  }
  return start == end || f(std::string_view(start, static_cast<size_t>(end - start)));
}

// Reads |source| from its current position up to its first byte 1A, or its
// end, into |text|; the 1A and what follows are not read, so a file that
// never ends, or a FIFO whose writer stays, is read no further than its 1A.
// |size_hint| is the file's size where it is known (0 otherwise), for the
// first allocation. Returns false on a read error. Throws std::bad_alloc when
// the text does not fit in memory.
bool read_text(ByteSource* source, uint64_t size_hint, Bytes* text);

}  // namespace varloom

#endif  // VARLOOM_IO_TEXT_MODE_H_
