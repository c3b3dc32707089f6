// Unsigned number reading for the address, size and window fields.
#ifndef VARLOOM_TEXT_NUMBER_H_
#define VARLOOM_TEXT_NUMBER_H_

#include <cstdint>
#include <string_view>

namespace varloom {

// Reads an unsigned number in base 16 or base 10 from the start of |text|:
//
//   [white space] ["+" | "-"] ["0x" | "0X" (base 16 only)] digits
//
// White space is blank, tab, line feed, vertical tab, form feed and carriage
// return. Digits are the longest run of the base's digits (hexadecimal letters
// in either case); reading stops silently at the first other byte or at the
// end of |text|. Never fails: no digit gives 0, a value above FFFFFFFF gives
// FFFFFFFF whatever the sign, and a leading "-" otherwise gives the value's
// two's complement in 32 bits. The result is 32-bit on every platform.
inline uint32_t read_unsigned(std::string_view text, int base);

namespace number_internal {

// The digit value of every byte; 0xFF for bytes that are no digit of base 16.
struct DigitTable {
  unsigned char value[256];
  constexpr DigitTable() : value() {
    for (int c = 0; c < 256; ++c) value[c] = 0xFF;
    for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<unsigned char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<unsigned char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) value[c] = static_cast<unsigned char>(c - 'A' + 10);
  }
};
inline constexpr DigitTable kDigits;

inline unsigned digit_value(char c) { return kDigits.value[static_cast<unsigned char>(c)]; }

// Every text that the fast path in read_unsigned does not take.
uint32_t read_unsigned_general(std::string_view text, unsigned base);

}  // namespace number_internal

inline uint32_t read_unsigned(std::string_view text, int base) {
  using namespace number_internal;
  // Inline for the shape of a map file's columns: blanks, then digits up to
  // the end, too few to pass FFFFFFFF. Everything else takes the general path.
  const unsigned b = static_cast<unsigned>(base);
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && *p == ' ') ++p;
  const char* const digits = p;
  uint32_t value = 0;
  for (; p < end; ++p) {
    const unsigned d = digit_value(*p);
    if (d >= b) return read_unsigned_general(text, b);
    value = value * b + d;
  }
  if (p - digits > (b == 16 ? 8 : 9)) return read_unsigned_general(text, b);
  return value;
}

}  // namespace varloom

#endif  // VARLOOM_TEXT_NUMBER_H_
