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
#include "io/text_mode.h"

namespace varloom {

// What a LineReader hands the lines to. A sink derives from it and has
//
//   bool line_part(std::string_view part, uint64_t offset, bool last);
//
// Each line comes as one part when it fits in the buffer, else in several,
// in order; the last part of a line has |last| set and holds its line feed
// (the file's last line may have none). The lines are as text mode reads
// them (io/text_mode.h), and no part ends in a carriage return that the next
// part's line feed would drop. |offset| is where the part starts in the
// source, counted in the source's own bytes. The part handed out, and the
// line before it when that came in one part, stay valid until
// before_refill(), which comes before the buffer is moved or read into over
// them. Each call returns false to stop reading.
struct LineSink {
  void before_refill() {}
};

class LineReader {
 public:
  static constexpr size_t kDefaultBufferSize = 64 * 1024;

  // How reading ended.
  enum class End { kFileEnd, kStopped, kReadError };

  // |buffer_size| bytes of buffer, at least 2.
  explicit LineReader(size_t buffer_size = kDefaultBufferSize)
      : capacity_(buffer_size < 2 ? 2 : buffer_size), storage_(new char[1 + capacity_ + kPadding]) {
    // A byte before the buffer, which is no carriage return, so that a line
    // feed at its start may look at the byte before it; and padding after
    // it, never part of a line, which wide loads at a line's end may read.
    storage_[0] = '\0';
    std::memset(storage_.get() + 1 + capacity_, 0, kPadding);
  }

  size_t buffer_size() const { return capacity_; }

  // Reads |source| from its current position to its end, or until the sink
  // stops it.
  template <typename Sink>
  End read(ByteSource* source, Sink* sink);

 private:
  static constexpr size_t kPadding = 64;
  size_t capacity_;
  std::unique_ptr<char[]> storage_;
};

template <typename Sink>
LineReader::End LineReader::read(ByteSource* source, Sink* sink) {
  char* const buffer = storage_.get() + 1;
  char* const limit = buffer + capacity_;
  char* begin = buffer;   // the first byte not handed out yet
  char* end = buffer;     // the end of the bytes read
  uint64_t origin = 0;    // where the buffer's first byte is in the source
  bool in_parts = false;  // the line at |begin| has been handed out in part
  const auto offset_of = [&](const char* p) { return origin + static_cast<uint64_t>(p - buffer); };
  for (;;) {
    size_t got = 0;
    if (!source->read(end, static_cast<size_t>(limit - end), &got)) return End::kReadError;
    bool at_end = got == 0;
    if (!at_end) {
      char* const fresh = end;
      end += got;
      if (void* eof = std::memchr(fresh, kEndOfText, got)) {
        end = static_cast<char*>(eof);
        at_end = true;
      }
      if (!for_each_line_feed(fresh, end, [&](char* lf) {
            char* const start = begin;
            begin = lf + 1;
            in_parts = false;
            return sink->line_part(line_to(start, lf), offset_of(start), true);
          })) {
        return End::kStopped;
      }
    }
    if (at_end) {
      if (begin == end && !in_parts) return End::kFileEnd;
      const std::string_view rest(begin, static_cast<size_t>(end - begin));
      return sink->line_part(rest, offset_of(begin), true) ? End::kFileEnd : End::kStopped;
    }
    if (end < limit) continue;  // room left: read on
    if (begin == buffer) {
      // One line fills the buffer: hand it out as a part, all but a final
      // carriage return, which the next byte may show to be the first half
      // of a CR LF.
      const size_t kept = end[-1] == '\r' ? 1 : 0;
      const std::string_view part(begin, static_cast<size_t>(end - begin) - kept);
      if (!sink->line_part(part, offset_of(begin), false)) return End::kStopped;
      in_parts = true;
      begin += part.size();
    }
    sink->before_refill();
    const size_t pending = static_cast<size_t>(end - begin);
    origin = offset_of(begin);
    std::memmove(buffer, begin, pending);
    begin = buffer;
    end = buffer + pending;
  }
}

}  // namespace varloom

#endif  // VARLOOM_IO_LINE_READER_H_
