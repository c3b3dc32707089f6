#include "defs/conversion_settings.h"

#include "text/number.h"

namespace varloom {

const char kSettingsFileName[] = "varloom.def";

namespace {

constexpr int kRequiredLines = 6;
constexpr int kLimitLine = 6;  // the optional seventh line, counted from 0

// The key of each line; for lines 4 to 7 the lower-case letter is accepted too.
constexpr char kKeys[7] = {'1', '2', '4', 'X', 'S', 'E', 'L'};
// The fields that lines 1 to 4 and lines 5 and 6 fill.
constexpr int ConversionSettings::*kTypeCodeFields[4] = {
    &ConversionSettings::type_code_1, &ConversionSettings::type_code_2,
    &ConversionSettings::type_code_4, &ConversionSettings::type_code_other};
constexpr uint32_t ConversionSettings::*kWindowFields[2] = {&ConversionSettings::window_start,
                                                            &ConversionSettings::window_end};

bool key_matches(int line_index, char key) {
  const char expected = kKeys[line_index];
  if (line_index < 3) return key == expected;
  return key == expected || key == expected - 'A' + 'a';
}

std::string format_error(int line_index) {
  return std::string(kSettingsFileName) + " line " + std::to_string(line_index + 1) +
         " format error.\n";
}

// The sink of the settings file's lines (io/line_reader.h). Each line is
// taken byte by byte as it comes, so a line may be of any length and
// nothing of it is stored.
class SettingsParser {
 public:
  explicit SettingsParser(ConversionSettings* settings) : settings_(settings) {}

  // After reading ended: true when the file held what it needs, else the
  // message is in |error|.
  bool finish(std::string* error) {
    if (!failed_ && line_ < kRequiredLines) fail();  // the first missing line
    if (failed_) *error = format_error(line_);
    return !failed_;
  }

  bool whole_line(std::string_view line, uint64_t offset) { return line_part(line, offset, true); }

  bool line_part(std::string_view part, uint64_t /*offset*/, bool last) {
    for (size_t i = 0; i < part.size() && !value_done_; ++i, ++column_) {
      const char c = part[i];
      if (column_ == 0) {
        key_ = c;
      } else if (column_ == 1) {
        if (!key_matches(line_, key_) || c != ':') {
          if (line_ == kLimitLine) return false;  // another seventh line: ignored
          return fail();
        }
      } else if (line_ < 4) {
        // A type code: the one byte after the colon.
        settings_->*kTypeCodeFields[line_] = static_cast<int>(static_cast<signed char>(c)) - '0';
        value_done_ = true;
      } else {
        value_done_ = !number_.feed(part.substr(i));
        // Nothing after the limit's value counts, not even the line's end.
        if (value_done_ && line_ == kLimitLine) return take_limit();
        break;
      }
    }
    if (!last) return true;
    return end_line();
  }

  void before_refill() {}

 private:
  bool fail() {
    failed_ = true;
    return false;
  }

  // Stores the limit of an L: line. Returns false, to stop reading: nothing
  // after it counts.
  bool take_limit() {
    const uint32_t limit = number_.value();
    if (!number_.has_digits() || limit == 0 || limit > kMaxLineLimit) return fail();
    settings_->line_limit = limit;
    return false;
  }

  bool end_line() {
    if (column_ < 2) {
      // Too short for a key and a colon; at the end of the file a line that
      // is missing.
      return line_ == kLimitLine ? false : fail();
    }
    if (line_ < 4 && column_ == 2) {
      // The line ended right after its colon, at the end of the file: the
      // value is the terminator of an empty text.
      settings_->*kTypeCodeFields[line_] = -'0';
    } else if (line_ == 4 || line_ == 5) {
      settings_->*kWindowFields[line_ - 4] = number_.value();
    } else if (line_ == kLimitLine) {
      return take_limit();
    }
    ++line_;
    column_ = 0;
    value_done_ = false;
    number_ = UnsignedReader(line_ == kLimitLine ? 10 : 16);
    return true;
  }

  ConversionSettings* const settings_;
  int line_ = 0;  // the line being read, counted from 0
  size_t column_ = 0;
  char key_ = 0;
  bool value_done_ = false;
  UnsignedReader number_{16};
  bool failed_ = false;
};

}  // namespace

bool read_settings(ByteSource* source, LineReader* reader, ConversionSettings* settings,
                   std::string* error) {
  SettingsParser parser(settings);
  if (reader->read(source, &parser) == LineReader::End::kReadError) {
    *error = std::string("Fail to read ") + kSettingsFileName + ".\n";
    return false;
  }
  return parser.finish(error);
}

bool read_settings(std::string_view text, ConversionSettings* settings, std::string* error) {
  MemorySource source(text);
  LineReader reader(256);
  return read_settings(&source, &reader, settings, error);
}

}  // namespace varloom
