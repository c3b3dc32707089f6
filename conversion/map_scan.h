// The map file, read in one pass: recognition of its data lines and
// selection of the global data symbols they describe.
#ifndef VARLOOM_CONVERSION_MAP_SCAN_H_
#define VARLOOM_CONVERSION_MAP_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "conversion/variable_list.h"
#include "io/byte_source.h"
#include "io/line_reader.h"

namespace varloom {

// The marker of a global data symbol, at column 55 of its data line.
extern const char kDataMarker[];

// True when |line| is a data line: at least 62 bytes long, with the first
// occurrence of kDataMarker at column 55 (columns counted from 0).
bool is_data_line(std::string_view line);

// How a pass over a map ended.
enum class MapResult {
  kConverted,     // every line was read
  kTooManyLines,  // the line limit was reached
  kReadError,
};

// Reads a map file from |source| through |reader| and adds the variables it
// lists to |list|, in file order. A data line (columns counted from 0):
//
//   columns 34-41  address, read in base 16
//   columns 48-51  size, these four bytes alone read in base 16
//   columns 55-61  "data ,g", its first occurrence in the line
//
// Its name line is the line above: without its leading blanks and the byte
// after them (the "_" of "  _counter"), the rest up to its line feed is what
// remove.def entries are compared with, and the rest up to its first byte
// below 20 or above 7F is the name written. A data line on the first line
// has no name line and is never listed; everything else on a data line is
// ignored. A data line is listed when its address lies in the window and no
// entry excludes its name. Reading stops at the line that makes |line_limit|
// lines, with kTooManyLines. Memory does not grow with the map or its line
// lengths: a name longer than the reader's buffer and remove.def's longest
// entry is read again from |source| when it is written, unless |source| is
// not seekable.
MapResult scan_map(ByteSource* source, LineReader* reader, uint32_t line_limit, VariableList* list);

// The same for a map in memory, read through a buffer of |buffer_size|
// bytes in reads of at most |chunk| bytes.
MapResult scan_map(std::string_view map, uint32_t line_limit, VariableList* list,
                   size_t buffer_size = LineReader::kDefaultBufferSize, size_t chunk = SIZE_MAX);

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_MAP_SCAN_H_
