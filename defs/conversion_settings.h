// The settings file "varloom.def": type codes and the address window.
#ifndef VARLOOM_DEFS_CONVERSION_SETTINGS_H_
#define VARLOOM_DEFS_CONVERSION_SETTINGS_H_

#include <cstdint>
#include <string>
#include "text/bytes.h"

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
};

// The settings file's name, looked for in the working directory.
extern const char kSettingsFileName[];

// Reads the bytes of a settings file, as text, into |settings|. The file has six
// significant lines, each a key, a colon and a value starting at the third
// character; text after the value and lines after the sixth are ignored:
//
//   1:<c>     type_code_1       <c> is one byte: its signed value minus 48,
//   2:<c>     type_code_2       so "1:0" gives 0, "1:A" 17, "1:-" -3, and a
//   4:<c>     type_code_4       line ending right after its colon -38
//   X:<c>     type_code_other   (key "x" too)
//   S:<hex>   window_start      (key "s" too) an unsigned base-16 number,
//   E:<hex>   window_end        (key "e" too) as text/number.h reads it
//
// Returns false when line N has the wrong key, no colon, or is missing, and
// sets |error| to "varloom.def line N format error.\n" for the first such
// line; the fields of the lines before it are stored by then.
bool read_settings(Bytes bytes, ConversionSettings* settings, std::string* error);

}  // namespace varloom

#endif  // VARLOOM_DEFS_CONVERSION_SETTINGS_H_
