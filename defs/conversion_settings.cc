#include "defs/conversion_settings.h"

#include "text/number.h"

namespace varloom {

const char kSettingsFileName[] = "varloom.def";

namespace {

constexpr int kRequiredLines = 6;

// The key of each required line; for lines 4 to 6 the lower-case letter is
// accepted too.
constexpr char kKeys[kRequiredLines] = {'1', '2', '4', 'X', 'S', 'E'};

// The fields that lines 1 to 4 and lines 5 and 6 fill.
constexpr int ConversionSettings::*kTypeCodeFields[4] = {
    &ConversionSettings::type_code_1, &ConversionSettings::type_code_2,
    &ConversionSettings::type_code_4, &ConversionSettings::type_code_other};
constexpr uint32_t ConversionSettings::*kWindowFields[2] = {&ConversionSettings::window_start,
                                                            &ConversionSettings::window_end};

// What an option line sets; each is a bit of the keys seen.
enum Option : unsigned {
  kNoKey = 0,
  kLineLimitKey = 1,
  kMaxElementsKey = 2,
  kFloat4Key = 4,
  kFloat8Key = 8,
  kSignedKey = 16,
  kEveryKey = 31,
};

Option option_of_key(char key) {
  switch (key) {
    case 'L':
    case 'l': return kLineLimitKey;
    case 'M':
    case 'm': return kMaxElementsKey;
    case 'F':
    case 'f': return kFloat4Key;
    case 'D':
    case 'd': return kFloat8Key;
    case 'I':
    case 'i': return kSignedKey;
    default: return kNoKey;
  }
}

// The type codes that an option line of characters sets, in order.
struct KindCodes {
  KindCode ConversionSettings::*fields[3];
  size_t count;
};

KindCodes kind_codes_of(Option option) {
  switch (option) {
    case kFloat4Key: return {{&ConversionSettings::float_4}, 1};
    case kFloat8Key: return {{&ConversionSettings::float_8}, 1};
    default:
      return {{&ConversionSettings::signed_1, &ConversionSettings::signed_2,
               &ConversionSettings::signed_4},
              3};
  }
}

bool key_matches(int line_index, char key) {
  const char expected = kKeys[line_index];
  if (line_index < 3) return key == expected;
  return key == expected || key == expected - 'A' + 'a';
}

// A type code character's value: its byte as a signed value, minus 48.
int type_code_of(char c) { return static_cast<int>(static_cast<signed char>(c)) - '0'; }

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
          // An option line counts only with its key and a colon.
          option_ = c == ':' ? option_of_key(key_) : kNoKey;
          if (option_ == kNoKey) return false;  // ignored, and the end
          if ((seen_ & option_) != 0) return fail();
          seen_ |= option_;
        } else if (!key_matches(line_, key_) || c != ':') {
          return fail();
        }
      } else if (line_ < 4) {
        // A type code: the one byte after the colon.
        settings_->*kTypeCodeFields[line_] = type_code_of(c);
        value_done_ = true;
      } else if (line_ < kRequiredLines) {
        value_done_ = !number_.feed(part.substr(i));
        break;
      } else if (option_ == kLineLimitKey || option_ == kMaxElementsKey) {
        if (!feed_count(c)) return false;
      } else if (!take_code(c)) {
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

  // Takes byte |c| of an option line's count. Returns false to stop
  // reading: at an error, or after the last option line's count.
  bool feed_count(char c) {
    if (digits_ == 0 && number_internal::is_space(c)) return true;
    if (c >= '0' && c <= '9') {
      ++digits_;
      count_value_ = count_value_ * 10 + static_cast<uint64_t>(c - '0');
      if (count_value_ > (option_ == kLineLimitKey ? kMaxLineLimit : kMaxElements)) return fail();
      return true;
    }
    value_done_ = true;
    return take_count();
  }

  // Stores the count of an option line whose digits have ended. Returns
  // false to stop reading: at an error, or after the last option line.
  bool take_count() {
    if (digits_ == 0) return fail();
    if (option_ == kLineLimitKey) {
      if (count_value_ == 0) return fail();
      settings_->line_limit = static_cast<uint32_t>(count_value_);
    } else {
      settings_->list_members = true;
      settings_->max_elements = static_cast<uint32_t>(count_value_);
    }
    return seen_ != kEveryKey;  // nothing is read after the last option line
  }

  // Takes byte |c| of an option line of type codes. Returns false to stop
  // reading after the last option line's value.
  bool take_code(char c) {
    const KindCodes codes = kind_codes_of(option_);
    KindCode& code = settings_->*codes.fields[digits_];
    code.set = true;
    code.code = type_code_of(c);
    value_done_ = ++digits_ == codes.count;
    return !value_done_ || seen_ != kEveryKey;
  }

  // Ends a line, which ended with a line feed or with the file.
  bool end_line(bool line_feed) {
    if (column_ == 2 && line_feed && line_ < 4) {
      // The line feed right after the colon is the type code's byte.
      settings_->*kTypeCodeFields[line_] = type_code_of('\n');
      column_ = 3;
    }
    if (column_ < 2) {
      // Too short for a key and a colon; at the end of the file a line that
      // is missing. An option line is ignored.
      return line_ >= kRequiredLines ? false : fail();
    }
    if (line_ < 4 && column_ == 2) {
      // The line ended right after its colon, at the end of the file: the
      // value is the terminator of an empty text.
      settings_->*kTypeCodeFields[line_] = -'0';
    } else if (line_ == 4 || line_ == 5) {
      settings_->*kWindowFields[line_ - 4] = number_.value();
    } else if (line_ >= kRequiredLines && !value_done_) {
      // A count ended by the line's end; type codes cut short by it.
      if (option_ != kLineLimitKey && option_ != kMaxElementsKey) return fail();
      if (!take_count()) return false;
    }
    if (seen_ == kEveryKey) return false;  // no key left for another line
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
  // An option line: what it sets, and its digits or type codes so far.
  Option option_ = kNoKey;
  unsigned seen_ = kNoKey;  // the options of the lines before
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
