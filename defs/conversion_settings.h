// The settings file "varloom.def": type codes, the address window, the line
// limit and the members of structures and arrays.
#ifndef VARLOOM_DEFS_CONVERSION_SETTINGS_H_
#define VARLOOM_DEFS_CONVERSION_SETTINGS_H_

#include <cstdint>

#include "io/byte_source.h"
#include "io/line_reader.h"
#include "io/status.h"

namespace varloom {

// A type code that a settings line may set.
struct KindCode {
  bool set = false;
  int code = 0;
};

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
  bool list_members = false;          // list the members of structures and arrays
  uint32_t max_elements = 0;          // with list_members: the most elements listed one by one
  // Type codes by kind, where an ELF file's debug information tells a
  // line's kind; a kind whose line is absent keeps the code of its size.
  KindCode float_4;   // 4-byte floating-point values
  KindCode float_8;   // 8-byte floating-point values
  KindCode signed_1;  // signed integers of 1, 2 and 4 bytes
  KindCode signed_2;
  KindCode signed_4;

  // True when a line gives a type code by kind.
  bool has_kind_codes() const {
    return float_4.set || float_8.set || signed_1.set || signed_2.set || signed_4.set;
  }
  // True when a line asks for something only debug information gives.
  bool reads_debug_information() const { return list_members || has_kind_codes(); }
};

// The settings file's name, looked for in the working directory.
extern const char kSettingsFileName[];

// The largest line limit, and the largest element count, that a settings
// file may set.
constexpr uint32_t kMaxLineLimit = 1000000000;
constexpr uint32_t kMaxElements = 65535;

// Reads a settings file from |source| through |reader| into |settings|. The
// file has six significant lines, each a key, a colon and a value starting
// at the third character, and up to five option lines after them; text
// after a value is ignored:
//
//   1:<c>     type_code_1       <c> is one byte: its signed value minus 48,
//   2:<c>     type_code_2       so "1:0" gives 0, "1:A" 17, "1:-" -3, and a
//   4:<c>     type_code_4       line ending right after its colon -38
//   X:<c>     type_code_other   (key "x" too)
//   S:<hex>   window_start      (key "s" too) an unsigned base-16 number,
//   E:<hex>   window_end        (key "e" too) as text/number.h reads it
//
// and the option lines, in any order, each key at most once, each key in
// either case:
//
//   L:<dec>   line_limit        decimal digits after optional white space,
//   M:<dec>   max_elements      L: 1 to kMaxLineLimit, M: 0 to kMaxElements
//                               (and M: sets list_members)
//   F:<c>     float_4           one byte each, read as on lines 1 to 4, but
//   D:<c>     float_8           which must be there: "F:" alone is refused
//   I:<ccc>   signed_1, signed_2, signed_4, in that order
//
// The first line after the sixth that starts with no option key and a colon
// is ignored and ends the reading, as older converters ignore every line
// after the sixth; nothing after the fifth option line is read. The file is
// read only as far as these lines go. Returns kSettingsFormat with the
// line's number when line N has the wrong key or no colon, or is missing
// (lines 1 to 6), or is an option line whose key came before, a count
// without digits, with a sign or out of range, or fewer bytes than its key
// needs before the line's end; the fields of the lines before it are stored
// by then. Returns kReadSettings when reading fails before the lines it
// needs have been read.
Status read_settings(ByteSource* source, LineReader* reader, ConversionSettings* settings);

}  // namespace varloom

#endif  // VARLOOM_DEFS_CONVERSION_SETTINGS_H_
