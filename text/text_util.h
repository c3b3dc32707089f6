// Byte-string helpers used to take a map file apart.
#ifndef VARLOOM_TEXT_TEXT_UTIL_H_
#define VARLOOM_TEXT_TEXT_UTIL_H_

#include <cstddef>
#include <string_view>

namespace varloom {

// The smallest position at which |pattern| occurs in |text|, trying only
// positions where the whole pattern fits; -1 when there is none. An empty
// pattern is found at position 0.
std::ptrdiff_t find_text(std::string_view text, std::string_view pattern);

// |source| from its first byte that is not a blank (20 hex) to its end; tabs
// are not blanks. The result refers to |source|'s bytes; nothing is copied.
std::string_view copy_without_leading_blanks(std::string_view source);

// Splits text into lines. Each line keeps its line feed; the last line may
// end in none. Text without bytes has no lines.
class LineSplitter {
 public:
  explicit LineSplitter(std::string_view text) : rest_(text) {}

  // Sets |line| to the next line and returns true, or returns false at the
  // end of the text.
  bool next(std::string_view* line);

 private:
  std::string_view rest_;
};

}  // namespace varloom

#endif  // VARLOOM_TEXT_TEXT_UTIL_H_
