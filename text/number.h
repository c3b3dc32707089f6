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
uint32_t read_unsigned(std::string_view text, int base);

}  // namespace varloom

#endif  // VARLOOM_TEXT_NUMBER_H_
