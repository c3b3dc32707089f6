// Reads a text file line by line through one fixed buffer, so that memory
// does not grow with the file or its line lengths.
#ifndef VARLOOM_IO_LINE_READER_H_
#define VARLOOM_IO_LINE_READER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "io/byte_source.h"
#include "io/memory.h"
#include "io/text_mode.h"
#include "text/bits.h"
#include "text/simd.h"

namespace varloom {

// How a part of a line ends: more of the line follows, or the line ends
// with a line feed, or with the file.
enum class LineEnd { kMore, kLineFeed, kFileEnd };

// The end of the text of a line whose line feed is at |lf|, in a buffer
// where the byte before a line's start may be read: the carriage return
// directly before the line feed, or the line feed.
inline const char* line_text_end(const char* lf) { return lf[-1] == '\r' ? lf - 1 : lf; }

// What a LineReader hands the lines to. A sink derives from LineSink<Sink>
// and has
//
//   bool line_part(std::string_view part, uint64_t offset, LineEnd end);
//
// Each line comes as one part when it fits in the buffer, else in several,
// in order; the last part of a line says how it ended. The parts hold the
// line as text mode reads it (io/text_mode.h) without its line end: neither
// the line feed nor a carriage return directly before it, and no part ends
// in a carriage return that the next part's line feed would drop. |offset|
// is where the part starts in the source, counted in the source's own
// bytes. Every part handed out since the last before_refill() stays valid
// until the next one, which comes before the buffer is moved or read into
// over them. Each call returns false to stop reading.
//
// A line that comes in one part and ends with a line feed comes through
//
//   bool line(const char* start, const char* lf, uint64_t offset);
//
// with |lf| at its line feed: by default to line_part() as the part from
// |start| to line_text_end(lf). A sink that takes most of its lines so may
// have its own line(), which then finds their ends itself.
template <typename Sink>
struct LineSink {
  bool line(const char* start, const char* lf, uint64_t offset) {
    return static_cast<Sink*>(this)->line_part(
        std::string_view(start, static_cast<size_t>(line_text_end(lf) - start)), offset,
        LineEnd::kLineFeed);
  }
  void before_refill() {}
};

// Calls on_line_feed(lf) for each line feed in [from, end) before its first
// byte 1A, in order, until it returns false. Returns that 1A, or |end|
// without one; nullptr when on_line_feed stopped it. Two passes: the 1A by
// memchr, then the line feeds before it. The form that machines without
// SSE2 take, and the twin that tests hold the one pass to.
template <typename F>
const char* for_each_line_feed_before_end_plain(const char* from, const char* end,
                                                F&& on_line_feed) {
  if (const void* eof = std::memchr(from, kEndOfText, static_cast<size_t>(end - from))) {
    end = static_cast<const char*>(eof);
  }
  return for_each_line_feed(from, end, on_line_feed) ? end : nullptr;
}

#if VARLOOM_SSE2
// The same in one pass: (b | 10) == 1A holds for exactly the line feed (0A)
// and 1A, so one compare finds both, and a byte found is told apart by
// itself. It pays on 32-bit x86, whose memchr takes several times the
// instructions of a 64-bit one's, and costs 64-bit targets what the two
// passes do, without a second pass over the buffer.
template <typename F>
const char* for_each_line_feed_before_end_sse2(const char* from, const char* const end,
                                               F&& on_line_feed) {
  const __m128i bit = _mm_set1_epi8(0x10);
  const __m128i both = _mm_set1_epi8(kEndOfText);
  const auto found = [&](const char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<Word>(
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(bytes, bit), both))));
  };
  constexpr size_t kBlock = 8 * sizeof(Word);
  for (size_t blocks = static_cast<size_t>(end - from) / kBlock; blocks != 0;
       --blocks, from += kBlock) {
#if UINTPTR_MAX > 0xFFFFFFFFu
    Word mask =
        found(from) | found(from + 16) << 16 | found(from + 32) << 32 | found(from + 48) << 48;
#else
    Word mask = found(from) | found(from + 16) << 16;
#endif
    for (; mask != 0; mask &= mask - 1) {
      const char* const p = from + lowest_bit(mask);
      if (*p == kEndOfText) return p;
      if (!on_line_feed(p)) return nullptr;
    }
  }
  for (; from < end; ++from) {
    if (*from == kEndOfText) return from;
    if (*from == '\n' && !on_line_feed(from)) return nullptr;
  }
  return end;
}
#endif

// The form that pays on this target.
template <typename F>
const char* for_each_line_feed_before_end(const char* from, const char* end, F&& on_line_feed) {
#if VARLOOM_SSE2
  return for_each_line_feed_before_end_sse2(from, end, on_line_feed);
#else
  return for_each_line_feed_before_end_plain(from, end, on_line_feed);
#endif
}

class LineReader {
 public:
  static constexpr size_t kDefaultBufferSize = 64 * 1024;

  // How reading ended.
  enum class End { kFileEnd, kStopped, kReadError };

  // |buffer_size| bytes of buffer, at least 2.
  explicit LineReader(size_t buffer_size = kDefaultBufferSize)
      : capacity_(buffer_size < 2 ? 2 : buffer_size), storage_(1 + capacity_ + kPadding) {
    // A byte before the buffer, which is no carriage return, so that a line
    // feed at its start may look at the byte before it; and padding after
    // it, never part of a line, which wide loads at a line's end may read.
    // All of it zeros from the start.
  }

  size_t buffer_size() const { return capacity_; }

  // Reads |source| from its current position to its end, or until the sink
  // stops it.
  template <typename Sink>
  End read(ByteSource* source, Sink* sink);

 private:
  static constexpr size_t kPadding = 64;
  size_t capacity_;
  PageBlock storage_;
};

template <typename Sink>
LineReader::End LineReader::read(ByteSource* source, Sink* sink) {
  char* const buffer = storage_.data() + 1;
  char* const limit = buffer + capacity_;
  char* begin = buffer;   // the first byte not handed out yet
  char* end = buffer;     // the end of the bytes read
  bool in_parts = false;  // the line at |begin| has been handed out in part
  // A byte's offset in the source is its address plus this.
  uint64_t base = uint64_t{0} - reinterpret_cast<uintptr_t>(buffer);
  for (;;) {
    size_t got = 0;
    if (!source->read(end, static_cast<size_t>(limit - end), &got)) return End::kReadError;
    bool at_end = got == 0;
    if (!at_end) {
      const char* from = end;  // the first byte not searched yet
      end += got;
      const char* text_end = nullptr;
      if (in_parts) {
        // The line that came in parts ends at the first line feed.
        const char* first = nullptr;
        text_end = for_each_line_feed_before_end(from, end, [&](const char* lf) {
          first = lf;
          return false;
        });
        if (first != nullptr) {
          const char* const start = begin;
          begin = const_cast<char*>(first) + 1;
          in_parts = false;
          if (!sink->line_part(
                  std::string_view(start, static_cast<size_t>(line_text_end(first) - start)),
                  base + reinterpret_cast<uintptr_t>(start), LineEnd::kLineFeed)) {
            return End::kStopped;
          }
          from = begin;
        }
      }
      if (!in_parts) {
        // Nothing is written into the buffer here: the sink finds each
        // line's end from its line feed. The byte before a line feed that
        // starts a line is the previous line feed, or the byte before the
        // buffer: no carriage return.
        text_end = for_each_line_feed_before_end(from, end, [&](const char* lf) {
          const char* const start = begin;
          begin = const_cast<char*>(lf) + 1;
          return sink->line(start, lf, base + reinterpret_cast<uintptr_t>(start));
        });
        if (text_end == nullptr) return End::kStopped;
      }
      if (text_end != end) {
        // A 1A ends the text there.
        end = buffer + (text_end - buffer);
        at_end = true;
      }
    }
    if (at_end) {
      if (begin == end && !in_parts) return End::kFileEnd;
      const std::string_view rest(begin, static_cast<size_t>(end - begin));
      return sink->line_part(rest, base + reinterpret_cast<uintptr_t>(begin), LineEnd::kFileEnd)
                 ? End::kFileEnd
                 : End::kStopped;
    }
    if (end < limit) continue;  // room left: read on
    if (begin == buffer) {
      // One line fills the buffer: hand it out as a part, all but a final
      // carriage return, which the next byte may show to be the first half
      // of a CR LF.
      const size_t kept = end[-1] == '\r' ? 1 : 0;
      const std::string_view part(begin, static_cast<size_t>(end - begin) - kept);
      if (!sink->line_part(part, base + reinterpret_cast<uintptr_t>(begin), LineEnd::kMore)) {
        return End::kStopped;
      }
      in_parts = true;
      begin += part.size();
    }
    sink->before_refill();
    const size_t pending = static_cast<size_t>(end - begin);
    base += static_cast<uint64_t>(begin - buffer);
    std::memmove(buffer, begin, pending);
    begin = buffer;
    end = buffer + pending;
  }
}

}  // namespace varloom

#endif  // VARLOOM_IO_LINE_READER_H_
