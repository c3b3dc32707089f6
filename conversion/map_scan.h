// The map file, read in one pass: recognition of its data lines and the
// global data symbols they describe.
#ifndef VARLOOM_CONVERSION_MAP_SCAN_H_
#define VARLOOM_CONVERSION_MAP_SCAN_H_

#include <cstdint>
#include <string_view>

#include "conversion/selection.h"
#include "conversion/variable_list.h"
#include "io/byte_source.h"
#include "io/line_reader.h"
#include "io/status.h"

namespace varloom {

// The marker of a global data symbol, at column 55 of its data line.
extern const char kDataMarker[];

// True when |line| is a data line: at least 62 bytes long, with the first
// occurrence of kDataMarker at column 55 (columns counted from 0).
bool is_data_line(std::string_view line);

// The smallest reader buffer that scan_map takes: a line that comes in parts
// holds a data line's columns in its first part.
constexpr size_t kMinMapBufferSize = 64;

// Reads a map file from |source| through |reader| (of kMinMapBufferSize
// bytes at least) and adds the variables it lists to |list|, in file order,
// as |selection| chooses them. A data line (columns counted from 0):
//
//   columns 34-41  address, read in base 16
//   columns 48-51  size, these four bytes alone read in base 16
//   columns 55-61  "data ,g", its first occurrence in the line
//
// Its name line is the line above: without its leading blanks and the byte
// after them (the "_" of "  _counter"), the rest up to its line feed is what
// remove.def entries are compared with, and the rest up to its first byte
// below 20 or above 7F is the name written. A name line of blanks alone is
// named by no entry; one of blanks and one byte, by an empty entry. A data line on the first
// line has no name line and is never listed; everything else on a data line
// is ignored. Returns kTooManyLines at the line that makes |line_limit|
// lines, and kReadMap when reading fails. Memory does not grow with the map
// or its line lengths: of a name line longer than the reader's buffer, the
// name is read again from |source| when it is written, unless |source| is
// not seekable.
Status scan_map(ByteSource* source, LineReader* reader, uint32_t line_limit,
                const Selection& selection, VariableList* list);

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_MAP_SCAN_H_
