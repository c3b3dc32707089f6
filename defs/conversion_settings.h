// The settings file "varloom.def": type codes, the address window and the
// line limit.
#ifndef VARLOOM_DEFS_CONVERSION_SETTINGS_H_
#define VARLOOM_DEFS_CONVERSION_SETTINGS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "io/byte_source.h"
#include "io/line_reader.h"

namespace varloom {

// The values that steer a conversion; they hold the defaults until a
// settings file is read.
struct ConversionSettings {
  int type_code_1 = 0;                // variables of 1 byte
  int type_code_2 = 2;                // variables of 2 bytes
  int type_code_4 = 6;                // variables of 4 bytes
  int type_code_other = 0;            // variables of any other size, 0 included
  uint32_t window_start = 0;          // first address listed
  uint32_t window_end = 0xFFFFFFFFu;  // last address listed
  uint32_t line_limit = 20000;        // a map of this many lines or more is refused
};

// The settings file's name, looked for in the working directory.
extern const char kSettingsFileName[];

// The largest line limit that a settings file may set.
constexpr uint32_t kMaxLineLimit = 1000000000;

// Reads a settings file from |source| through |reader| into |settings|. The
// file has six significant lines, each a key, a colon and a value starting
// at the third character, and an optional seventh; text after a value is
// ignored:
//
//   1:<c>     type_code_1       <c> is one byte: its signed value minus 48,
//   2:<c>     type_code_2       so "1:0" gives 0, "1:A" 17, "1:-" -3, and a
//   4:<c>     type_code_4       line ending right after its colon -38
//   X:<c>     type_code_other   (key "x" too)
//   S:<hex>   window_start      (key "s" too) an unsigned base-16 number,
//   E:<hex>   window_end        (key "e" too) as text/number.h reads it
//   L:<dec>   line_limit        (key "l" too) an unsigned base-10 number
//                               from 1 to kMaxLineLimit; a seventh line with
//                               another start, and every later line, is
//                               ignored, as older converters ignore them
//
// The file is read only as far as these lines go, and nothing of a line is
// kept past its value. Returns false, with "varloom.def line N format
// error.\n" in |error|, when line N has the wrong key, no colon, or is
// missing (lines 1 to 6), or is an L: line without digits, or with 0 or a
// count above kMaxLineLimit; the fields of the lines before it are stored
// by then. Returns false with "Fail to read varloom.def.\n" when reading
// fails before the lines it needs have been read.
bool read_settings(ByteSource* source, LineReader* reader, ConversionSettings* settings,
                   std::string* error);

// The same for a settings file's bytes in memory.
bool read_settings(std::string_view text, ConversionSettings* settings, std::string* error);

}  // namespace varloom

#endif  // VARLOOM_DEFS_CONVERSION_SETTINGS_H_
