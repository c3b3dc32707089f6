#include "text/text_util.h"

#include <cstring>

namespace varloom {

std::ptrdiff_t find_text(std::string_view text, std::string_view pattern) {
  const size_t pos = text.find(pattern);
  return pos == std::string_view::npos ? -1 : static_cast<std::ptrdiff_t>(pos);
}

std::string_view copy_without_leading_blanks(std::string_view source) {
  size_t i = 0;
  while (i < source.size() && source[i] == ' ') ++i;
  return source.substr(i);
}

bool LineSplitter::next(std::string_view* line) {
  if (rest_.empty()) return false;
  const void* lf = std::memchr(rest_.data(), '\n', rest_.size());
  const size_t len =
      lf ? static_cast<size_t>(static_cast<const char*>(lf) - rest_.data()) + 1 : rest_.size();
  *line = rest_.substr(0, len);
  rest_.remove_prefix(len);
  return true;
}

}  // namespace varloom
