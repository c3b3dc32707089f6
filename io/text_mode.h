// The text-mode rules for reading input files, the same on every platform.
#ifndef VARLOOM_IO_TEXT_MODE_H_
#define VARLOOM_IO_TEXT_MODE_H_

#include <string>

namespace varloom {

// Turns the raw bytes of a file into its text, in place:
// - a byte 1A ends the file: it and everything after it are dropped;
// - a carriage return directly before a line feed is dropped, so CR LF reads
//   as a line feed (CR CR LF as CR LF);
// - every other carriage return stays.
void apply_text_mode(std::string* bytes);

}  // namespace varloom

#endif  // VARLOOM_IO_TEXT_MODE_H_
