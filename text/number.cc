#include "text/number.h"

#include <cstddef>

namespace varloom {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The digit's value, or 16 for a byte that is no digit of any base used here.
unsigned digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 16;
}

}  // namespace

uint32_t read_unsigned(std::string_view text, int base) {
  const unsigned b = static_cast<unsigned>(base);
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && is_space(text[i])) ++i;

  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // The prefix counts only when a hexadecimal digit follows it; otherwise its
  // 0 is read as the only digit, which gives the same value 0.
  if (b == 16 && i + 2 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      digit_value(text[i + 2]) < 16) {
    i += 2;
  }

  uint64_t value = 0;
  bool saturated = false;
  for (; i < n; ++i) {
    const unsigned d = digit_value(text[i]);
    if (d >= b) break;
    if (!saturated) {
      value = value * b + d;
      if (value > 0xFFFFFFFFu) saturated = true;
    }
  }
  if (saturated) return 0xFFFFFFFFu;
  const uint32_t v = static_cast<uint32_t>(value);
  return negative ? static_cast<uint32_t>(0u - v) : v;
}

}  // namespace varloom
