// Files at the edge of a run: whole-file input and list output. Files are
// opened in binary mode, so the bytes read and written are the same on every
// platform; io/text_mode.h gives the text-mode view of what is read.
#ifndef VARLOOM_IO_FILE_H_
#define VARLOOM_IO_FILE_H_

#include <cstdio>
#include <string>
#include <string_view>

#include "text/bytes.h"

namespace varloom {

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Opens |path| for reading. Returns false when it cannot be opened or is a
  // directory.
  bool open(const std::string& path);

  // Reads the whole file into |bytes| and closes it. Returns false on a read
  // error.
  bool read_all(Bytes* bytes);

  // True when |path| names the open file itself, under any spelling or link.
  // A path that names no existing file is never the same file.
  bool is_same_file(const std::string& path) const;

 private:
  std::FILE* file_ = nullptr;
};

// How reading an optional file ended.
enum class ReadStatus {
  kRead,       // |bytes| holds the file's contents
  kAbsent,     // no such file, not openable, or a directory
  kReadError,  // opened, but reading failed
};

// Reads an optional file such as a definition file.
ReadStatus read_optional_file(const std::string& path, Bytes* bytes);

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates |path| or cuts it to zero length. Returns false when it cannot be
  // opened for writing.
  bool open(const std::string& path);

  // Writes |data| as it is. Returns false on a write error.
  bool write(std::string_view data);

  // Flushes and closes the file. Returns false when either fails.
  bool close();

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace varloom

#endif  // VARLOOM_IO_FILE_H_
