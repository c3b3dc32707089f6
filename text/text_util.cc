/*
 * Substring search over std::string_view that reports a miss as -1, not npos.
 */
#include "text/text_util.h"

namespace varloom {

std::ptrdiff_t find_text(std::string_view text, std::string_view pattern) {
  const size_t pos = text.find(pattern);
  return pos == std::string_view::npos ? -1 : static_cast<std::ptrdiff_t>(pos);
}

}  // namespace varloom
