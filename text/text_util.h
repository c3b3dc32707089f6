// Byte-string helpers used to take a map file apart.
#ifndef VARLOOM_TEXT_TEXT_UTIL_H_
#define VARLOOM_TEXT_TEXT_UTIL_H_

#include <cstddef>
#include <string_view>

#include "text/bits.h"

namespace varloom {

// The smallest position at which |pattern| occurs in |text|, trying only
// positions where the whole pattern fits; -1 when there is none. An empty
// pattern is found at position 0.
std::ptrdiff_t find_text(std::string_view text, std::string_view pattern);

// |source| from its first byte that is not a blank (20 hex) to its end; tabs
// are not blanks. The result refers to |source|'s bytes; nothing is copied.
inline std::string_view copy_without_leading_blanks(std::string_view source) {
  size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // A word at a time: the first byte that differs from a blank is the
  // lowest nonzero byte of the word XOR a word of blanks.
  for (; i + kWordBytes <= source.size(); i += kWordBytes) {
    if (const Word other = load_word(source.data() + i) ^ (kWordOnes * ' ')) {
      i += lowest_bit(other) / 8;
      return std::string_view(source.data() + i, source.size() - i);
    }
  }
#endif
  while (i < source.size() && source[i] == ' ') ++i;
  return std::string_view(source.data() + i, source.size() - i);
}

}  // namespace varloom

#endif  // VARLOOM_TEXT_TEXT_UTIL_H_
