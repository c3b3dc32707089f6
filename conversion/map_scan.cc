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
static_assert(kMinMapBufferSize > kDataLineLength, "a first part holds the columns");

// Where the comma stands in the marker, and the last column at which the
// comma of an occurrence before kMarkerColumn can stand.
constexpr size_t kCommaOffset = 5;
constexpr size_t kLastComma = kMarkerColumn - kMarkerLength + kCommaOffset;  // 53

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

// True when no occurrence of the marker starts before kMarkerColumn in a
// line of at least kDataLineLength bytes at |line|. The marker cannot
// overlap itself, so an earlier occurrence would lie wholly before the
// column, with its comma (the marker's byte 5) in columns 5 to 53: each
// comma there is looked at.
bool no_marker_before_column(const char* line) {
  const char* from = line + kCommaOffset;
  const char* const end = line + kLastComma + 1;
  while (const void* found = std::memchr(from, ',', static_cast<size_t>(end - from))) {
    const char* const comma = static_cast<const char*>(found);
    if (marker_at(comma - kCommaOffset)) return false;
    from = comma + 1;
  }
  return true;
}

// The same, first sixteen bytes at a time: data lines rarely hold a comma
// in those columns.
[[gnu::always_inline]] inline bool no_earlier_marker(const char* line) {
#if VARLOOM_SSE2
  // Three blocks cover columns 5 to 52; column 53 is tested on its own.
  const __m128i commas = _mm_set1_epi8(',');
  const auto at = [&](size_t block) {
    return _mm_cmpeq_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + kCommaOffset + 16 * block)),
        commas);
  };
  if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(at(0), at(1)), at(2))) == 0 &&
      line[kLastComma] != ',') {
    return true;
  }
#endif
  return no_marker_before_column(line);
}

// is_data_line() for a line of at least kDataLineLength bytes.
[[gnu::always_inline]] inline bool is_data_head(const char* line) {
  return marker_at(line + kMarkerColumn) && no_earlier_marker(line);
}

// The line above a data line, as its name line. Without its leading blanks
// and the byte after them, and without its line end, it is the key that
// remove.def entries are compared with; the key's printable start is the
// name written.
struct Key {
  bool present;           // false: blanks alone
  std::string_view kept;  // the key's first bytes; all of them when kept.size() == length
  uint64_t length;
  uint64_t rest_offset;  // where the key's bytes after |kept| are in the source
};

// The key of a name line from |start| to |end| in the reader's padded
// buffer, where the key lies too: without a key, an empty one at the end.
[[gnu::always_inline]] inline Key key_in_buffer(const char* start, const char* end) {
  const std::string_view rest =
      copy_without_leading_blanks_padded(std::string_view(start, static_cast<size_t>(end - start)));
  if (rest.empty()) return Key{false, rest, 0, 0};
  return Key{true, std::string_view(rest.data() + 1, rest.size() - 1), rest.size() - 1, 0};
}

// A name line that is no longer in the reader's buffer: one copied before
// the buffer changed, or one that came in parts, which keeps what the key
// needs; the rest of the name is read again from the source.
class KeptNameLine {
 public:
  // A copy of the line from |start| to |end| in the buffer, which is no
  // more than the buffer.
  void own(const char* start, const char* end) {
    key_ = key_in_buffer(start, end);
    owned_.assign(key_.kept.begin(), key_.kept.end());
    key_.kept = view_of(owned_);
  }

  // A line that comes in parts: start(), then add() for each part, which
  // keeps the first |keep| bytes of the key, and with |keep_printable| all
  // of its printable start.
  void start() {
    phase_ = kBlanks;
    key_ = Key{false, std::string_view(), 0, 0};
    printable_ended_ = false;
    owned_.clear();
  }
  void add(std::string_view part, uint64_t offset, size_t keep, bool keep_printable);

  const Key& key() const { return key_; }

 private:
  enum Phase { kBlanks, kFirst, kKey };
  Phase phase_ = kBlanks;
  Key key_{false, std::string_view(), 0, 0};
  uint64_t key_start_ = 0;
  bool printable_ended_ = false;
  Bytes owned_;
};

void KeptNameLine::add(std::string_view part, uint64_t offset, size_t keep, bool keep_printable) {
  size_t i = 0;
  if (phase_ == kBlanks) {
    while (i < part.size() && part[i] == ' ') ++i;
    if (i < part.size()) phase_ = kFirst;
  }
  if (phase_ == kFirst && i < part.size()) {
    ++i;  // the byte after the blanks is never part of the name
    phase_ = kKey;
    key_.present = true;
    key_start_ = offset + i;
  }
  if (phase_ != kKey) return;
  const std::string_view bytes = part.substr(i);
  key_.length += bytes.size();
  size_t wanted = owned_.size() < keep ? keep - owned_.size() : 0;
  if (keep_printable && !printable_ended_) {
    size_t printable = 0;
    while (printable < bytes.size() && static_cast<unsigned char>(bytes[printable]) >= 0x20 &&
           static_cast<unsigned char>(bytes[printable]) <= 0x7F) {
      ++printable;
    }
    printable_ended_ = printable < bytes.size();
    wanted = std::max(wanted, printable);
  }
  const size_t taken = std::min(wanted, bytes.size());
  owned_.insert(owned_.end(), bytes.data(), bytes.data() + taken);
  key_.kept = view_of(owned_);
  // The key's bytes are the source's, one after the other, up to its end.
  key_.rest_offset = key_start_ + owned_.size();
}

// The sink of the map's lines (io/line_reader.h).
class MapScanner : public LineSink<MapScanner> {
 public:
  MapScanner(ByteSource* source, uint32_t line_limit, const Selection& selection,
             VariableList* list)
      : source_(source),
        selection_(selection),
        list_(list),
        every_address_(selection.takes_every_address()),
        excludes_(selection.excludes_by_name()),
        lookup_(selection.lookup()),
        // Of a long name line, enough of its key to tell whether an entry
        // names it; from a source that cannot be read again, its whole name.
        keep_(selection.longest_key() + 1),
        lines_left_(line_limit) {}

  Status status() const { return status_; }

  // Most lines: whole in the buffer, ended by a line feed.
  [[gnu::always_inline]] bool line(const char* start, const char* lf, uint64_t /*offset*/) {
    if (--lines_left_ == 0) return stop(Status::kTooManyLines);
    // |lf - start| counts a carriage return before the line feed too: a
    // line that it makes 62 bytes long has it in column 61, where the
    // marker's last byte would stand, and is no data line.
    if (lf - start >= static_cast<ptrdiff_t>(kDataLineLength) && is_data_head(start) &&
        !take(start)) {
      return false;
    }
    above_start_ = start;
    return true;
  }

  // The rest: lines in parts, and a last line without a line feed.
  bool line_part(std::string_view part, uint64_t offset, LineEnd end) {
    if (at_line_start_) {
      if (--lines_left_ == 0) return stop(Status::kTooManyLines);
      // A line's first part holds its first 62 bytes, or all of it.
      if (part.size() >= kDataLineLength && is_data_head(part.data()) && !take(part.data())) {
        return false;
      }
      if (end != LineEnd::kMore) return true;  // the map's last line: no line below
      current_->start();
    }
    current_->add(part, offset, keep_, !source_->seekable());
    at_line_start_ = end != LineEnd::kMore;
    if (at_line_start_) {
      std::swap(kept_, current_);
      above_start_ = nullptr;
      above_kept_ = true;
    }
    return true;
  }

  void before_refill() {
    select_waiting();
    if (above_start_ != nullptr) {
      // A line that came whole to line(): its first line feed ends it.
      const char* lf = above_start_;
      while (*lf != '\n') ++lf;
      kept_->own(above_start_, line_text_end(lf));
      above_start_ = nullptr;
      above_kept_ = true;
    }
  }

  // Selects the data lines that still wait, once the map has been read.
  void finish() { select_waiting(); }

 private:
  bool stop(Status::Code code) {
    status_ = Status(code);
    return false;
  }

  // The data line at |line| (its first 62 bytes), listed with the name of
  // the line above if the selection takes it. A name line in the reader's
  // buffer waits with its data line, its key hashed and the memory that its
  // look-up reads first asked for, so that the look-ups of a batch of them
  // go to memory together, each asked for well before it is needed: in a
  // large remove.def's index most of them miss the cache. Every line handed
  // out stays in the buffer until before_refill(). Returns false when
  // reading a long name again failed.
  [[gnu::always_inline]] bool take(const char* line) {
    if (above_start_ == nullptr) return !above_kept_ || select_now(line);
    // The name line's line feed stands right before the data line.
    const Key key = key_in_buffer(above_start_, line_text_end(line - 1));
    Waiting* const waiting = next_waiting_;
    waiting->line = line;
    waiting->key = key.kept;
    waiting->named = excludes_ && key.present;
    if (waiting->named) waiting->hash = lookup_.prepare(key.kept);
    if (++next_waiting_ == waiting_ + kBatch) select_waiting();
    return true;
  }

  // A data line whose name line is no longer in the buffer: the lines that
  // wait go first.
  [[gnu::noinline]] bool select_now(const char* line) {
    select_waiting();
    return select(line, kept_->key());
  }

  // The lines that wait, in order.
  [[gnu::noinline]] void select_waiting() {
    // In locals: writes of the list's text could change any field, as far
    // as the compiler knows.
    const ExclusionList::Lookup lookup = lookup_;
    const Waiting* const end = next_waiting_;
    for (const Waiting* waiting = waiting_; waiting != end; ++waiting) {
      if (waiting->named && lookup.contains(waiting->key, waiting->hash)) continue;
      const char* const address_text = waiting->line + kAddressColumn;
      const uint32_t size = read_unsigned(std::string_view(waiting->line + kSizeColumn, 4), 16);
      // When the window takes every address, an address column of eight
      // lower-case digits is what the list shows: it is copied, never read.
      if (every_address_ && eight_lower_hex_digits(address_text)) {
        list_->add_padded(VariableList::AddressText{address_text}, waiting->key,
                          selection_.type_code(size));
        continue;
      }
      const uint32_t address = read_unsigned(std::string_view(address_text, 8), 16);
      const int type_code = selection_.select_unnamed(address, size);
      if (type_code != kNotListed) list_->add_padded(address, waiting->key, type_code);
    }
    next_waiting_ = waiting_;
  }

  // The data line at |line| selected at once, with the key |name|, which is
  // not in the reader's buffer.
  bool select(const char* line, const Key& name) {
    const uint32_t address = read_unsigned(std::string_view(line + kAddressColumn, 8), 16);
    const uint32_t size = read_unsigned(std::string_view(line + kSizeColumn, 4), 16);
    // A key longer than every entry is named by none: its first bytes tell.
    const int type_code = name.present ? selection_.select(address, size, name.kept)
                                       : selection_.select_unnamed(address, size);
    if (type_code == kNotListed) return true;
    if (name.kept.size() == name.length) {
      list_->add(address, name.kept, type_code);
      return true;
    }
    return add_long_name(address, name, type_code);
  }

  // Lists a name of which only the first bytes were kept: the rest comes
  // from the source again. Its printable start holds no line feed, carriage
  // return or 1A, so the source's bytes are the text's; should the file have
  // changed since, the name still ends at its first unprintable byte.
  bool add_long_name(uint32_t address, const Key& name, int type_code) {
    list_->begin_line(address);
    if (list_->add_name(name.kept) && source_->seekable()) {
      if (reread_.size() < kRereadChunk) reread_.resize(kRereadChunk);
      uint64_t at = name.rest_offset;
      for (uint64_t left = name.length - name.kept.size(); left > 0;) {
        size_t got = 0;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, kRereadChunk));
        if (!source_->read_at(at, reread_.data(), want, &got) || got == 0) {
          return stop(Status::kReadMap);
        }
        if (!list_->add_name(std::string_view(reread_.data(), got))) break;
        at += got;
        left -= got;
      }
    }
    list_->end_line(type_code);
    return true;
  }

  ByteSource* const source_;
  const Selection& selection_;
  VariableList* const list_;
  const bool every_address_;
  const bool excludes_;  // false when no entry can name a variable
  const ExclusionList::Lookup lookup_;
  const size_t keep_;
  Status status_;
  // Lines that may still come; the line that brings this to 0 is refused.
  uint32_t lines_left_;
  // The start of the line above while it lies in the buffer; else null,
  // and the line above is *kept_ when above_kept_ says so (the map's first
  // line has none).
  const char* above_start_ = nullptr;
  bool above_kept_ = false;
  bool at_line_start_ = true;  // of the lines that come to line_part()
  KeptNameLine lines_[2];
  KeptNameLine* kept_ = &lines_[0];
  KeptNameLine* current_ = &lines_[1];  // a line that comes in parts
  Bytes reread_;

  // Data lines that wait to be selected, with the key of the line above,
  // which lies in the buffer too, whether an entry can name it, and then
  // its hash.
  struct Waiting {
    const char* line;
    std::string_view key;
    bool named;
    size_t hash;
  };
  static constexpr size_t kBatch = 16;
  Waiting waiting_[kBatch];
  Waiting* next_waiting_ = waiting_;
};

}  // namespace

bool is_data_line(std::string_view line) {
  return line.size() >= kDataLineLength && is_data_head(line.data());
}

Status scan_map(ByteSource* source, LineReader* reader, uint32_t line_limit,
                const Selection& selection, VariableList* list) {
  MapScanner scanner(source, line_limit, selection, list);
  const LineReader::End end = reader->read(source, &scanner);
  if (end == LineReader::End::kReadError) return Status(Status::kReadMap);
  if (end == LineReader::End::kFileEnd) scanner.finish();
  return scanner.status();
}

}  // namespace varloom
