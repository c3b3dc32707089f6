#include "defs/conversion_settings.h"

#include "text/number.h"

namespace varloom {

const char kSettingsFileName[] = "varloom.def";

namespace {

constexpr int kRequiredLines = 6;
constexpr int kLastLine = 7;  // the optional eighth line, counted from 0

// The key of each required line; for lines 4 to 6 the lower-case letter is
// accepted too.
constexpr char kKeys[kRequiredLines] = {'1', '2', '4', 'X', 'S', 'E'};

// The fields that lines 1 to 4 and lines 5 and 6 fill.
constexpr int ConversionSettings::*kTypeCodeFields[4] = {
    &ConversionSettings::type_code_1, &ConversionSettings::type_code_2,
    &ConversionSettings::type_code_4, &ConversionSettings::type_code_other};
constexpr uint32_t ConversionSettings::*kWindowFields[2] = {&ConversionSettings::window_start,
                                                            &ConversionSettings::window_end};

// What an optional line sets.
enum class Count { kNone, kLineLimit, kMaxElements };

Count count_of_key(char key) {
  if (key == 'L' || key == 'l') return Count::kLineLimit;
  if (key == 'M' || key == 'm') return Count::kMaxElements;
  return Count::kNone;
}

bool key_matches(int line_index, char key) {
  const char expected = kKeys[line_index];
  if (line_index < 3) return key == expected;
  return key == expected || key == expected - 'A' + 'a';
}

// The sink of the settings file's lines (io/line_reader.h). Each line is
// taken byte by byte as it comes, so a line may be of any length and
// nothing of it is stored.
class SettingsParser : public LineSink<SettingsParser> {
 public:
  explicit SettingsParser(ConversionSettings* settings) : settings_(settings) {}

  // After reading ended: the status of the file's lines.
  Status finish() {
    if (!failed_ && line_ < kRequiredLines) fail();  // the first missing line
    return failed_ ? Status(Status::kSettingsFormat, line_ + 1) : Status();
  }

  bool line_part(std::string_view part, uint64_t /*offset*/, LineEnd end) {
    for (size_t i = 0; i < part.size() && !value_done_; ++i, ++column_) {
      const char c = part[i];
      if (column_ == 0) {
        key_ = c;
      } else if (column_ == 1) {
        if (line_ >= kRequiredLines) {
          // An optional line counts only with its key and a colon.
          count_ = c == ':' ? count_of_key(key_) : Count::kNone;
          if (count_ == Count::kNone) return false;  // ignored, and the end
          if (count_ == seventh_) return fail();     // the same key twice
          if (line_ == kRequiredLines) seventh_ = count_;
        } else if (!key_matches(line_, key_) || c != ':') {
          return fail();
        }
      } else if (line_ < 4) {
        // A type code: the one byte after the colon.
        settings_->*kTypeCodeFields[line_] = static_cast<int>(static_cast<signed char>(c)) - '0';
        value_done_ = true;
      } else if (line_ < kRequiredLines) {
        value_done_ = !number_.feed(part.substr(i));
        break;
      } else if (!feed_count(c)) {
        return false;
      }
    }
    if (end == LineEnd::kMore) return true;
    return end_line(end == LineEnd::kLineFeed);
  }

 private:
  bool fail() {
    failed_ = true;
    return false;
  }

  // Takes byte |c| of an optional line's count. Returns false to stop
  // reading: at an error, or after the eighth line's count.
  bool feed_count(char c) {
    if (digits_ == 0 && number_internal::is_space(c)) return true;
    if (c >= '0' && c <= '9') {
      ++digits_;
      count_value_ = count_value_ * 10 + static_cast<uint64_t>(c - '0');
      if (count_value_ > (count_ == Count::kLineLimit ? kMaxLineLimit : kMaxElements)) {
        return fail();
      }
      return true;
    }
    value_done_ = true;
    return take_count();
  }

  // Stores the count of an optional line whose digits have ended. Returns
  // false to stop reading: at an error, or after the eighth line.
  bool take_count() {
    if (digits_ == 0) return fail();
    if (count_ == Count::kLineLimit) {
      if (count_value_ == 0) return fail();
      settings_->line_limit = static_cast<uint32_t>(count_value_);
    } else {
      settings_->list_members = true;
      settings_->max_elements = static_cast<uint32_t>(count_value_);
    }
    return line_ < kLastLine;
  }

  // Ends a line, which ended with a line feed or with the file.
  bool end_line(bool line_feed) {
    if (column_ == 2 && line_feed && line_ < 4) {
      // The line feed right after the colon is the type code's byte.
      settings_->*kTypeCodeFields[line_] = '\n' - '0';
      column_ = 3;
    }
    if (column_ < 2) {
      // Too short for a key and a colon; at the end of the file a line that
      // is missing. An optional one is ignored.
      return line_ >= kRequiredLines ? false : fail();
    }
    if (line_ < 4 && column_ == 2) {
      // The line ended right after its colon, at the end of the file: the
      // value is the terminator of an empty text.
      settings_->*kTypeCodeFields[line_] = -'0';
    } else if (line_ == 4 || line_ == 5) {
      settings_->*kWindowFields[line_ - 4] = number_.value();
    } else if (line_ >= kRequiredLines && !value_done_ && !take_count()) {
      return false;
    }
    if (line_ == kLastLine) return false;
    ++line_;
    column_ = 0;
    value_done_ = false;
    number_ = UnsignedReader(16);
    digits_ = 0;
    count_value_ = 0;
    return true;
  }

  ConversionSettings* const settings_;
  int line_ = 0;  // the line being read, counted from 0
  size_t column_ = 0;
  char key_ = 0;
  bool value_done_ = false;
  UnsignedReader number_{16};
  // An optional line: what it sets, and its count so far.
  Count count_ = Count::kNone;
  Count seventh_ = Count::kNone;
  size_t digits_ = 0;
  uint64_t count_value_ = 0;
  bool failed_ = false;
};

}  // namespace

Status read_settings(ByteSource* source, LineReader* reader, ConversionSettings* settings) {
  SettingsParser parser(settings);
  if (reader->read(source, &parser) == LineReader::End::kReadError) {
    return Status(Status::kReadSettings);
  }
  return parser.finish();
}

}  // namespace varloom
