// Files at the edge of a run. Files are opened in binary mode, so the bytes
// read and written are the same on every platform; io/text_mode.h gives the
// text-mode view of what is read. Each platform's half is in file_posix.cc
// or file_win32.cc.
#ifndef VARLOOM_IO_FILE_H_
#define VARLOOM_IO_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/byte_source.h"
#include "io/path.h"
#include "text/bytes.h"

namespace varloom {

// Which file an open file or a path is: the device and inode number, or on
// Windows the volume serial number and file index.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
};

// True when |a| and |b| are one file: both parts are equal. Files on two
// volumes may share an index and are still two files.
inline bool same_file(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.index == b.index;
}

// The identity of the file that |path| names, through any spelling or link.
// Returns false when it names no file that can be examined.
bool identity_of(const NativePath& path, FileIdentity* identity);

// The identity of the file that writing to |path| changes: the file it
// names, as identity_of() tells it, or on Windows the file whose stream it
// names ("a.map:s", "a.map:s:$DATA"), the stream there or not. Returns false
// when that file names nothing that can be examined.
bool identity_of_written_file(const NativePath& path, FileIdentity* identity);

class InputFile : public ByteSource {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() override { close(); }

  // Opens |path| for reading. Returns false when it cannot be opened or is a
  // directory. With |no_wait| opening cannot block: a FIFO without a writer
  // opens at once and reads as an empty file.
  bool open(const NativePath& path, bool no_wait = false);

  // Reads up to |capacity| bytes into |buffer|, setting |*count| to the
  // number read, 0 at the end of the file. Returns false on a read error.
  bool read(char* buffer, size_t capacity, size_t* count) override;

  // True for a regular file, which read_at can read.
  bool seekable() const override { return seekable_; }

  // Reads up to |capacity| bytes from |offset| bytes after the start of a
  // seekable file, setting |*count| to the number read; the position of
  // read() stays. Returns false on a read error or a file that is not
  // seekable.
  bool read_at(uint64_t offset, char* buffer, size_t capacity, size_t* count) override;

  // The size of a regular file, 0 for anything else.
  uint64_t size() const { return size_; }

  // The open file's identity. Returns false when the system cannot tell it.
  bool identity(FileIdentity* identity) const;

  void close();

 private:
  friend class TextFile;
#ifdef _WIN32
  void* handle_ = nullptr;
  uint64_t position_ = 0;  // reads of a seekable file give their offset
#else
  int fd_ = -1;
#endif
  bool seekable_ = false;
  uint64_t size_ = 0;
};

// A text file's text up to its first 1A (io/text_mode.h), in memory: a
// regular file mapped read-only where the system can map it, so that the
// text costs neither a copy nor a fault for each page; else read. At most
// one is mapped at a time.
class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();

  // Takes the text of |file|, from its current position when it is read.
  // With |may_map| false it is always read (the plain way, which tests hold
  // the mapping to). Returns false on a read error. Throws std::bad_alloc
  // when the text does not fit in memory.
  bool load(InputFile* file, bool may_map = true);

  std::string_view text() const { return text_; }

  // True when a page of the mapped file could not be read since load(), as
  // when the file was cut short or its disk failed: the text is not the
  // file's. Such a page reads as zeros rather than ending the process.
  bool failed() const;

 private:
  std::string_view text_;
  Bytes bytes_;  // the text, when it was read
  void* mapping_ = nullptr;
  size_t mapped_size_ = 0;
};

class OutputFile : public ByteSink {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() override;

  // Creates |path| or cuts it to zero length, and sets |*created| to whether
  // it was not there before. Returns false when it cannot be opened for
  // writing.
  bool open(const NativePath& path, bool* created);

  // The open file's identity. Returns false when the system cannot tell it.
  bool identity(FileIdentity* identity) const;

  // Removes the file that open() created, and closes it. Only that file is
  // removed: on Windows through the open handle (a stream of a file is then
  // that stream alone), elsewhere by the name that the path, after the
  // links of its last component, gives it, and only while that name is
  // still the open file. A file that was there before open() is never
  // removed. Returns false when nothing was removed.
  bool remove_created();

  // Writes all of |data|. Returns false on a write error; a reader that went
  // away or the file-size limit is an error too, since the run ignores the
  // signals that they would raise (io/process.h).
  bool write(std::string_view data) override;

  // Closes the file. Returns false when that fails.
  bool close();

  // After a failure: cuts the file back to zero length, as far as the system
  // lets it, and closes it.
  void discard();

 private:
  NativePath path_;
#ifdef _WIN32
  void* handle_ = nullptr;
  bool deletable_ = false;  // the handle may delete the file
#else
  int fd_ = -1;
#endif
  bool regular_ = false;
  bool created_ = false;
};

}  // namespace varloom

#endif  // VARLOOM_IO_FILE_H_
