// The map file as a table of lines, and the recognition and selection of the
// global data symbols in it.
#ifndef VARLOOM_CONVERSION_LINE_TABLE_H_
#define VARLOOM_CONVERSION_LINE_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "defs/conversion_settings.h"
#include "defs/exclusion_list.h"
#include "text/bytes.h"

namespace varloom {

// One line of the map file. Only data lines fill the fields after |text|.
struct LineRecord {
  explicit LineRecord(std::string_view line) : text(line) {}

  // The address and size columns of a data line (columns 34 to 41 and 48 to
  // 51), as views into |text|; only data lines are long enough to have them.
  std::string_view address_text() const { return std::string_view(text.data() + 34, 8); }
  std::string_view size_text() const { return std::string_view(text.data() + 48, 4); }

  std::string_view text;  // the line as read, line feed included
  std::string_view name;  // the line above without its leading blanks
  uint32_t address = 0;   // address_text() read in base 16
  uint32_t size = 0;      // size_text() read in base 16
  int type_code = 0;      // chosen by size
  bool selected = false;  // true while the record is to be listed
};

class LineTable {
 public:
  // A map file of this many lines or more is refused.
  static constexpr size_t kCapacity = 20000;

  LineTable() = default;
  LineTable(const LineTable&) = delete;
  LineTable& operator=(const LineTable&) = delete;

  // Splits the map file's |bytes|, read as text, into records, one per line;
  // the last line counts without a line feed too. Returns false, with "Too
  // many lines in mapfile.\n" in |error| and no records, when the file holds
  // kCapacity lines or more.
  bool read(Bytes bytes, std::string* error);

  std::vector<LineRecord>& records() { return records_; }
  const std::vector<LineRecord>& records() const { return records_; }

 private:
  Bytes bytes_;
  std::vector<LineRecord> records_;
};

// The marker of a global data symbol, at column 55 of its data line.
extern const char kDataMarker[];

// Recognises the data lines of |table| and selects the variables to list.
// A data line (columns counted from 0):
//
//   columns 34-41  address, read in base 16
//   columns 48-51  size, these four bytes alone read in base 16
//   columns 55-61  "data ,g", its first occurrence in the line
//
// Its name is the line above without leading blanks; a data line on the
// first line has none and is never listed. A data line is selected when its
// address lies in [window_start, window_end] and no entry of |exclusions|
// excludes its name; its type code comes from its size (1, 2, 4, other).
void extract_and_select(LineTable* table, const ConversionSettings& settings,
                        const ExclusionList& exclusions);

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_LINE_TABLE_H_
