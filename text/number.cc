#include "text/number.h"

namespace varloom {
namespace number_internal {

namespace {

// Blank, or one of tab, line feed, vertical tab, form feed, carriage return.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

uint32_t read_unsigned_general(std::string_view text, unsigned b) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && is_space(*p)) ++p;

  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // The prefix counts only when a hexadecimal digit follows it; otherwise its
  // 0 is read as the only digit, which gives the same value 0.
  if (b == 16 && end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      digit_value(p[2]) < 16) {
    p += 2;
  }

  uint64_t value = 0;
  for (; p < end; ++p) {
    const unsigned d = digit_value(*p);
    if (d >= b) break;
    value = value * b + d;
    // Past FFFFFFFF the result is FFFFFFFF, whatever the sign and the rest.
    if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  }
  const uint32_t v = static_cast<uint32_t>(value);
  return negative ? 0u - v : v;
}

}  // namespace number_internal
}  // namespace varloom
