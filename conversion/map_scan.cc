#include "conversion/map_scan.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "text/bits.h"
#include "text/bytes.h"
#include "text/number.h"
#include "text/simd.h"
#include "text/text_util.h"

namespace varloom {

const char kDataMarker[] = "data ,g";

namespace {

constexpr size_t kAddressColumn = 34;
constexpr size_t kSizeColumn = 48;
constexpr size_t kMarkerColumn = 55;
constexpr size_t kMarkerLength = sizeof(kDataMarker) - 1;
constexpr size_t kDataLineLength = kMarkerColumn + kMarkerLength;  // 62

// Where the comma stands in the marker, and the last column at which the
// comma of an occurrence before kMarkerColumn can stand.
constexpr size_t kCommaOffset = 5;
constexpr size_t kLastComma = kMarkerColumn - kMarkerLength + kCommaOffset;  // 53

// Of a name line longer than the reader's buffer, at least this much of the
// name is kept; more when remove.def has longer entries to compare.
constexpr size_t kKeptName = 4096;
// What a long name is read again in.
constexpr size_t kRereadChunk = size_t{64} * 1024;

// The marker's seven bytes, compared as two overlapping words.
bool marker_at(const char* p) {
  uint32_t first, last, marker_first, marker_last;
  std::memcpy(&first, p, 4);
  std::memcpy(&last, p + 3, 4);
  std::memcpy(&marker_first, kDataMarker, 4);
  std::memcpy(&marker_last, kDataMarker + 3, 4);
  return first == marker_first && last == marker_last;
}

// The bytes of |text| before its first byte below 20 or above 7F (hex).
size_t printable_prefix(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x20 &&
         static_cast<unsigned char>(text[i]) <= 0x7F) {
    ++i;
  }
  return i;
}

// The size columns read in base 16. Most sizes are one or two digits after
// blanks: those without the loop.
uint32_t read_size(const char* columns) {
  using number_internal::digit_value;
  uint32_t word;
  std::memcpy(&word, columns, 4);
  if ((word & 0xFFFFu) == 0x2020u) {
    const unsigned last = digit_value(columns[3]);
    if (last < 16) {
      if (columns[2] == ' ') return last;
      const unsigned first = digit_value(columns[2]);
      if (first < 16) return first * 16 + last;
    }
  }
  return read_unsigned(std::string_view(columns, 4), 16);
}

// True when no occurrence of the marker starts before kMarkerColumn in a
// line of at least kDataLineLength bytes at |line|.
[[gnu::always_inline]] inline bool no_earlier_marker(const char* line) {
  // The marker cannot overlap itself, so an earlier occurrence would lie
  // wholly before the column, with its comma (the marker's byte 5) in
  // columns 5 to 53. Data lines rarely hold a comma there: look for commas,
  // not for the whole marker.
#if VARLOOM_SSE2
  // Three blocks cover columns 5 to 52; column 53 is tested on its own. Bit
  // k of a block's mask marks a comma at its start + k.
  const __m128i commas = _mm_set1_epi8(',');
  uint32_t masks[3];
  for (size_t block = 0; block < 3; ++block) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + kCommaOffset + 16 * block));
    masks[block] = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, commas)));
  }
  if ((masks[0] | masks[1] | masks[2]) != 0) {
    for (size_t block = 0; block < 3; ++block) {
      for (uint32_t mask = masks[block]; mask != 0; mask &= mask - 1) {
        if (marker_at(line + 16 * block + lowest_bit(mask))) return false;
      }
    }
  }
  return !(line[kLastComma] == ',' && marker_at(line + kLastComma - kCommaOffset));
#else
  const char* from = line + kCommaOffset;
  const char* const end = line + kLastComma + 1;
  while (const void* found = std::memchr(from, ',', static_cast<size_t>(end - from))) {
    const char* const comma = static_cast<const char*>(found);
    if (marker_at(comma - kCommaOffset)) return false;
    from = comma + 1;
  }
  return true;
#endif
}

// What a line too long for the reader's buffer leaves of itself as a name
// line, gathered part by part.
class LongName {
 public:
  void reset() {
    phase_ = kBlanks;
    has_rest_ = false;
    rest_length_ = 0;
    printable_ = 0;
    printable_ended_ = false;
    kept_.clear();
  }

  // Takes the next part of the line, which starts at |offset| in the source.
  // Keeps |keep| bytes of the name, and all of its printable run with
  // |keep_printable|.
  void add(std::string_view part, uint64_t offset, size_t keep, bool keep_printable) {
    size_t i = 0;
    if (phase_ == kBlanks) {
      while (i < part.size() && part[i] == ' ') ++i;
      if (i < part.size()) phase_ = kFirst;
    }
    if (phase_ == kFirst && i < part.size()) {
      if (part[i] == '\n') {  // only blanks before the line feed: no name
        phase_ = kEnded;
        return;
      }
      ++i;  // the byte after the blanks is never part of the name
      phase_ = kRest;
      has_rest_ = true;
      rest_offset_ = offset + i;
    }
    if (phase_ != kRest || i == part.size()) return;
    std::string_view rest = part.substr(i);
    if (rest.back() == '\n') {  // only ever the last byte of the last part
      rest.remove_suffix(1);
      phase_ = kEnded;
    }
    rest_length_ += rest.size();
    size_t printable_here = 0;
    if (!printable_ended_) {
      printable_here = printable_prefix(rest);
      printable_ += printable_here;
      printable_ended_ = printable_here < rest.size();
    }
    size_t wanted = kept_.size() < keep ? keep - kept_.size() : 0;
    if (keep_printable) wanted = std::max(wanted, printable_here);
    const size_t taken = std::min(wanted, rest.size());
    kept_.insert(kept_.end(), rest.data(), rest.data() + taken);
  }

  // A name line of only blanks has no name, nor anything to compare.
  bool has_rest() const { return has_rest_; }
  uint64_t rest_offset() const { return rest_offset_; }
  uint64_t rest_length() const { return rest_length_; }
  // The length of the name as written.
  uint64_t printable() const { return printable_; }
  std::string_view kept() const { return std::string_view(kept_.data(), kept_.size()); }

 private:
  enum Phase { kBlanks, kFirst, kRest, kEnded };
  Phase phase_ = kBlanks;
  bool has_rest_ = false;
  uint64_t rest_offset_ = 0;
  uint64_t rest_length_ = 0;
  uint64_t printable_ = 0;
  bool printable_ended_ = false;
  Bytes kept_;
};

// The sink of the map's lines (io/line_reader.h).
class MapScanner {
 public:
  MapScanner(ByteSource* source, uint32_t line_limit, VariableList* list)
      : source_(source),
        list_(list),
        exclusions_(list->exclusions()),
        keep_(std::max(kKeptName, exclusions_.longest_key())),
        lines_left_(line_limit) {}

  MapResult result() const { return result_; }

  bool whole_line(std::string_view line, uint64_t /*offset*/) {
    if (--lines_left_ == 0) return stop(MapResult::kTooManyLines);
    // Most lines are too short or have no marker at its column: tell them
    // without a call.
    if (line.size() >= kDataLineLength && marker_at(line.data() + kMarkerColumn) &&
        above_ != Above::kNone && no_earlier_marker(line.data()) && !select(line)) {
      return false;
    }
    above_ = Above::kInBuffer;
    above_line_ = line;
    return true;
  }

  bool line_part(std::string_view part, uint64_t offset, bool last) {
    if (!in_long_line_) {
      in_long_line_ = true;
      head_size_ = 0;
      long_name_.reset();
    }
    const size_t head_part = std::min(part.size(), kDataLineLength - head_size_);
    std::memcpy(head_ + head_size_, part.data(), head_part);
    head_size_ += head_part;
    long_name_.add(part, offset, keep_, !source_->seekable());
    if (!last) return true;

    in_long_line_ = false;
    if (--lines_left_ == 0) return stop(MapResult::kTooManyLines);
    const std::string_view head(head_, head_size_);
    if (above_ != Above::kNone && is_data_line(head) && !select(head)) return false;
    std::swap(long_name_, long_name_above_);
    above_ = Above::kLong;
    return true;
  }

  void before_refill() {
    // The line above is about to be overwritten: keep it. It fits in the
    // buffer, so this costs no more than the buffer.
    if (above_ == Above::kInBuffer) {
      owned_above_.assign(above_line_.begin(), above_line_.end());
      above_line_ = std::string_view(owned_above_.data(), owned_above_.size());
      above_ = Above::kOwned;
    }
  }

 private:
  bool stop(MapResult result) {
    result_ = result;
    return false;
  }

  // Lists the data line |line| (at least its first 62 bytes) with the name
  // of the line above, if the window and the exclusions let it. Returns
  // false when reading a long name again failed.
  bool select(std::string_view line) {
    // Views built directly: a data line is long enough for both columns.
    const uint32_t address = read_unsigned(std::string_view(line.data() + kAddressColumn, 8), 16);
    if (!list_->in_window(address)) return true;
    const int type_code = list_->type_code(read_size(line.data() + kSizeColumn));
    if (above_ == Above::kLong) return select_long_name(address, type_code);
    const std::string_view name = copy_without_leading_blanks(above_line_);
    if (exclusions_.excludes(name)) return true;
    // The byte after the blanks is never part of the name.
    list_->add(
        address,
        name.size() > 1 ? std::string_view(name.data() + 1, name.size() - 1) : std::string_view(),
        type_code);
    return true;
  }

  bool select_long_name(uint32_t address, int type_code) {
    const LongName& name = long_name_above_;
    // A name longer than every entry is excluded by none, and every shorter
    // one is kept whole.
    if (name.has_rest() && name.rest_length() <= exclusions_.longest_key() &&
        exclusions_.contains_key(name.kept().substr(0, name.rest_length()))) {
      return true;
    }
    if (name.printable() <= name.kept().size()) {
      list_->add(address, name.kept().substr(0, name.printable()), type_code);
      return true;
    }
    // Only the name's first bytes were kept: the rest comes from the source
    // again. Its printable run holds no line feed, carriage return or 1A,
    // so the source's bytes are the text's.
    list_->begin_line(address);
    list_->add_name(name.kept());
    uint64_t at = name.rest_offset() + name.kept().size();
    uint64_t left = name.printable() - name.kept().size();
    if (reread_.size() < kRereadChunk) reread_.resize(kRereadChunk);
    while (left > 0) {
      size_t got = 0;
      const size_t want = static_cast<size_t>(std::min<uint64_t>(left, kRereadChunk));
      if (!source_->read_at(at, reread_.data(), want, &got) || got == 0) {
        return stop(MapResult::kReadError);
      }
      // Should the file have changed since, the name still ends at its
      // first unprintable byte.
      if (!list_->add_name(std::string_view(reread_.data(), got))) break;
      at += got;
      left -= got;
    }
    list_->end_line(type_code);
    return true;
  }

  ByteSource* const source_;
  VariableList* const list_;
  const ExclusionList& exclusions_;
  const size_t keep_;
  MapResult result_ = MapResult::kConverted;
  // Lines that may still come; the line that brings this to 0 is refused.
  uint32_t lines_left_;

  // The line above as a name line: none before the first line, a whole line
  // in the reader's buffer or in owned_above_, or what a long line left.
  enum class Above { kNone, kInBuffer, kOwned, kLong };
  Above above_ = Above::kNone;
  std::string_view above_line_;
  Bytes owned_above_;
  LongName long_name_above_;

  // The long line being read.
  bool in_long_line_ = false;
  char head_[kDataLineLength];
  size_t head_size_ = 0;
  LongName long_name_;
  Bytes reread_;
};

}  // namespace

bool is_data_line(std::string_view line) {
  return line.size() >= kDataLineLength && marker_at(line.data() + kMarkerColumn) &&
         no_earlier_marker(line.data());
}

MapResult scan_map(ByteSource* source, LineReader* reader, uint32_t line_limit,
                   VariableList* list) {
  MapScanner scanner(source, line_limit, list);
  switch (reader->read(source, &scanner)) {
    case LineReader::End::kReadError: return MapResult::kReadError;
    case LineReader::End::kStopped: return scanner.result();
    case LineReader::End::kFileEnd: break;
  }
  return MapResult::kConverted;
}

MapResult scan_map(std::string_view map, uint32_t line_limit, VariableList* list,
                   size_t buffer_size, size_t chunk) {
  MemorySource source(map, chunk);
  LineReader reader(buffer_size);
  return scan_map(&source, &reader, line_limit, list);
}

}  // namespace varloom
