// Unsigned number reading for the address, size and window fields.
#ifndef VARLOOM_TEXT_NUMBER_H_
#define VARLOOM_TEXT_NUMBER_H_

#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/simd.h"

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

// The high bit of each byte of |word| (all below 80 hex) that lies in
// [lo, hi]. Adding 80 - lo sets the high bit from lo on, adding 7F - hi from
// hi + 1 on; neither sum carries into the next byte.
template <typename W>
W bytes_in_range(W word, unsigned lo, unsigned hi) {
  constexpr W ones = ~W{0} / 0xFF;
  return (word + (0x80 - lo) * ones) & ~(word + (0x7F - hi) * ones) & (ones * 0x80);
}

// The digit value of each byte of |word| whose high bit |bytes| has, when
// each of those bytes is a hexadecimal digit. Returns false otherwise.
template <typename W>
bool hex_digit_values(W word, W bytes, W* values) {
  constexpr W ones = ~W{0} / 0xFF;
  if (word & bytes) return false;  // a byte of 80 or more
  const W lower = word | 0x20 * ones;
  const W letters = bytes_in_range<W>(lower, 'a', 'f');
  if (((bytes_in_range<W>(word, '0', '9') | letters) & bytes) != bytes) return false;
  // The low nibble, plus 9 for letters.
  *values = (lower & 0x0F * ones) + (letters >> 7) * 9;
  return true;
}

#if VARLOOM_SSE2
// read_eight_hex_digits in SSE2 registers, for 32-bit x86, where a 64-bit
// word takes two of everything.
inline bool read_eight_hex_digits_sse2(const char* p, uint32_t* value) {
  // The bytes' digit values in one register: a digit's byte less "0" lies
  // in [0, 9], a letter's byte with the case bit set less "a" in [0, 5].
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  const __m128i digits = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i letters =
      _mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i is_digit = _mm_and_si128(_mm_cmpgt_epi8(digits, _mm_set1_epi8(-1)),
                                         _mm_cmpgt_epi8(_mm_set1_epi8(10), digits));
  const __m128i is_letter = _mm_and_si128(_mm_cmpgt_epi8(letters, _mm_set1_epi8(-1)),
                                          _mm_cmpgt_epi8(_mm_set1_epi8(6), letters));
  if ((_mm_movemask_epi8(_mm_or_si128(is_digit, is_letter)) & 0xFF) != 0xFF) return false;
  const __m128i values =
      _mm_or_si128(_mm_and_si128(digits, is_digit),
                   _mm_and_si128(_mm_add_epi8(letters, _mm_set1_epi8(10)), is_letter));
  // Pairs of digits into bytes, pairs of bytes into 16-bit halves.
  const __m128i pairs =
      _mm_madd_epi16(_mm_unpacklo_epi8(values, _mm_setzero_si128()), _mm_set1_epi32(0x00010010));
  const __m128i halves = _mm_madd_epi16(_mm_packs_epi32(pairs, pairs), _mm_set1_epi32(0x00010100));
  *value = static_cast<uint32_t>(_mm_cvtsi128_si32(halves)) << 16 |
           static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 4)));
  return true;
}
#endif

// read_eight_hex_digits in one 64-bit word.
inline bool read_eight_hex_digits_word(const char* p, uint32_t* value) {
  uint64_t v;
  uint64_t word;
  std::memcpy(&word, p, 8);
  if (!hex_digit_values<uint64_t>(word, 0x8080808080808080ull, &v)) return false;
  // Pair neighbours up: the even bytes then hold first << 4 | second. Then
  // pair those into 16-bit groups, and join the two groups.
  v = ((v << 4) | (v >> 8)) & 0x00FF00FF00FF00FFull;
  v = (v << 8) | (v >> 16);
  *value = static_cast<uint32_t>(((v & 0xFFFF) << 16) | ((v >> 32) & 0xFFFF));
  return true;
}

// Reads exactly eight hexadecimal digits at |p|, as a map file's address
// columns hold, all at once, on a little-endian machine. Returns false for
// any other eight bytes.
inline bool read_eight_hex_digits(const char* p, uint32_t* value) {
#if VARLOOM_SSE2 && UINTPTR_MAX <= 0xFFFFFFFFu
  return read_eight_hex_digits_sse2(p, value);
#else
  return read_eight_hex_digits_word(p, value);
#endif
}

// Reads four bytes at |p| of blanks and then hexadecimal digits, at least
// one, as a map file's size columns hold, on a little-endian machine: the
// blanks all at once, the digits, mostly one or two, each on its own.
// Returns false for any other four bytes.
inline bool read_blanks_and_hex_digits(const char* p, uint32_t* value) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  const uint32_t other = word ^ 0x20202020u;  // zero for each blank
  // Most sizes are one digit after three blanks, or two after two.
  if ((other & 0x00FFFFFFu) == 0) {
    *value = digit_value(p[3]);
    return *value < 16;
  }
  if ((other & 0x0000FFFFu) == 0) {
    const unsigned high = digit_value(p[2]);
    const unsigned low = digit_value(p[3]);
    *value = high << 4 | low;
    return (high | low) < 16;
  }
  if (other == 0) return false;
  uint32_t v = 0;
  for (unsigned i = static_cast<unsigned>(__builtin_ctz(other)) / 8; i < 4; ++i) {
    const unsigned d = digit_value(p[i]);
    if (d >= 16) return false;
    v = v << 4 | d;
  }
  *value = v;
  return true;
}

// Blank, or one of tab, line feed, vertical tab, form feed, carriage return.
bool is_space(char c);

// Every text that the fast paths in read_unsigned do not take.
uint32_t read_unsigned_general(std::string_view text, unsigned base);

}  // namespace number_internal

// read_unsigned for a text that comes in parts, such as a line read through
// a fixed buffer: feed() the parts in order while it returns true. Nothing
// is stored; the bytes after the number are never looked at.
class UnsignedReader {
 public:
  explicit UnsignedReader(int base) : base_(static_cast<unsigned>(base)) {}

  // Reads on through |part|. Returns false once the number has ended, at a
  // byte that cannot continue it or at a value past FFFFFFFF.
  bool feed(std::string_view part);

  // The number read so far, as read_unsigned would give it for the text fed.
  uint32_t value() const {
    if (saturated_) return 0xFFFFFFFFu;
    const auto v = static_cast<uint32_t>(value_);
    return negative_ ? 0u - v : v;
  }
  // True when a digit has been read (the 0 of a "0x" prefix counts).
  bool has_digits() const { return has_digits_; }

 private:
  enum State {
    kSpace,   // white space so far
    kSigned,  // after the sign
    kZero,    // a first 0, which may start the prefix
    kX,       // "0x", which is a prefix only when a digit follows
    kDigits,
    kDone,
  };
  unsigned base_;
  State state_ = kSpace;
  bool negative_ = false;
  bool saturated_ = false;
  bool has_digits_ = false;
  uint64_t value_ = 0;
};

// True when the eight bytes at |p| are each a digit or a lower-case letter
// from a to f: the text of a map's address column that the list shows as
// it stands. The bytes' value is never needed then.
inline bool eight_lower_hex_digits(const char* p) {
#if VARLOOM_SSE2
  // A digit's byte less "0" lies in [0, 9], a letter's less "a" in [0, 5]:
  // signed compares after moving each range to the bottom of the signed
  // bytes.
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  const __m128i bottom = _mm_set1_epi8(-128);
  const __m128i digits = _mm_cmplt_epi8(
      _mm_add_epi8(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), bottom), _mm_set1_epi8(-128 + 10));
  const __m128i letters = _mm_cmplt_epi8(
      _mm_add_epi8(_mm_sub_epi8(bytes, _mm_set1_epi8('a')), bottom), _mm_set1_epi8(-128 + 6));
  return (_mm_movemask_epi8(_mm_or_si128(digits, letters)) & 0xFF) == 0xFF;
#else
  uint64_t word;
  std::memcpy(&word, p, 8);
  constexpr uint64_t high = 0x8080808080808080ull;
  if (word & high) return false;
  return (number_internal::bytes_in_range<uint64_t>(word, '0', '9') |
          number_internal::bytes_in_range<uint64_t>(word, 'a', 'f')) == high;
#endif
}

inline uint32_t read_unsigned(std::string_view text, int base) {
  using namespace number_internal;
  // Inline for the shapes of a map file's columns: eight hexadecimal digits,
  // or blanks and then hexadecimal digits in four bytes. Everything else
  // takes the general path.
  const unsigned b = static_cast<unsigned>(base);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint32_t value;
  if (b == 16 && text.size() == 8 && read_eight_hex_digits(text.data(), &value)) return value;
  if (b == 16 && text.size() == 4 && read_blanks_and_hex_digits(text.data(), &value)) return value;
#endif
  return read_unsigned_general(text, b);
}

}  // namespace varloom

#endif  // VARLOOM_TEXT_NUMBER_H_
