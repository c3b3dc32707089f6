#include "text/number.h"

namespace varloom {
namespace number_internal {

// Blank, or one of tab, line feed, vertical tab, form feed, carriage return.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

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

bool UnsignedReader::feed(std::string_view part) {
  using number_internal::digit_value;
  using number_internal::is_space;
  for (const char c : part) {
    const unsigned d = digit_value(c);
    switch (state_) {
      case kSpace:
        if (is_space(c)) break;
        if (c == '+' || c == '-') {
          negative_ = c == '-';
          state_ = kSigned;
          break;
        }
        [[fallthrough]];
      case kSigned:
        if (base_ == 16 && c == '0') {
          state_ = kZero;
          has_digits_ = true;
        } else if (d < base_) {
          value_ = d;
          state_ = kDigits;
          has_digits_ = true;
        } else {
          state_ = kDone;
        }
        break;
      case kZero:
        if (c == 'x' || c == 'X') {
          state_ = kX;
        } else if (d < base_) {
          value_ = d;
          state_ = kDigits;
        } else {
          state_ = kDone;
        }
        break;
      case kX:
        // "0x" and a digit: a prefix. Otherwise the 0 was the number.
        if (d < base_) {
          value_ = d;
          state_ = kDigits;
        } else {
          state_ = kDone;
        }
        break;
      case kDigits:
        if (d >= base_) {
          state_ = kDone;
          break;
        }
        value_ = value_ * base_ + d;
        // Past FFFFFFFF the result is FFFFFFFF, whatever the sign and the rest.
        if (value_ > 0xFFFFFFFFu) {
          saturated_ = true;
          state_ = kDone;
        }
        break;
      case kDone: break;
    }
    if (state_ == kDone) return false;
  }
  return true;
}

}  // namespace varloom
