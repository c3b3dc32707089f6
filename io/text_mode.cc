#include "io/text_mode.h"

#include <cstring>

namespace varloom {

void apply_text_mode(std::string* bytes) {
  const size_t eof = bytes->find('\x1a');
  if (eof != std::string::npos) bytes->resize(eof);

  // Compact in place, moving whole runs between the CR LF pairs.
  char* const data = &(*bytes)[0];
  const size_t n = bytes->size();
  size_t read = 0;
  size_t write = 0;
  while (read < n) {
    const void* cr = std::memchr(data + read, '\r', n - read);
    const size_t run_end = cr ? static_cast<size_t>(static_cast<const char*>(cr) - data) : n;
    if (write != read) std::memmove(data + write, data + read, run_end - read);
    write += run_end - read;
    read = run_end;
    if (read < n) {
      // data[read] is a CR: keep it unless a line feed follows.
      if (read + 1 < n && data[read + 1] == '\n') {
        ++read;
      } else {
        data[write++] = '\r';
        ++read;
      }
    }
  }
  bytes->resize(write);
}

}  // namespace varloom
