#include "defs/conversion_settings.h"

#include <string_view>

#include "io/text_mode.h"
#include "text/number.h"

namespace varloom {

const char kSettingsFileName[] = "varloom.def";

namespace {

// The key of each line; for lines 4 to 6 the lower-case letter is accepted too.
constexpr char kKeys[6] = {'1', '2', '4', 'X', 'S', 'E'};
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

// A type-code value: the byte at the third position read as a signed byte,
// minus the code of "0". A line of only key and colon has the terminator 0
// in that place.
int type_code_value(std::string_view line) {
  const char c = line.size() > 2 ? line[2] : '\0';
  return static_cast<int>(static_cast<signed char>(c)) - '0';
}

}  // namespace

bool read_settings(Bytes bytes, ConversionSettings* settings, std::string* error) {
  std::string_view lines[6];
  int count = 0;
  for_each_text_line(bytes.data(), bytes.size(), [&](std::string_view line) {
    lines[count++] = line;
    return count < 6;
  });
  for (int i = 0; i < 6; ++i) {
    const std::string_view line = lines[i];
    if (i >= count || line.size() < 2 || !key_matches(i, line[0]) || line[1] != ':') {
      *error =
          std::string(kSettingsFileName) + " line " + std::to_string(i + 1) + " format error.\n";
      return false;
    }
    if (i < 4) {
      settings->*kTypeCodeFields[i] = type_code_value(line);
    } else {
      settings->*kWindowFields[i - 4] = read_unsigned(line.substr(2), 16);
    }
  }
  return true;
}

}  // namespace varloom
