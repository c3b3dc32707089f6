#include "conversion/variable_list.h"

#include <algorithm>
#include <cstring>

#include "text/bits.h"
#include "text/simd.h"

namespace varloom {

namespace {

// The longest line apart from its name: address, comma, "(", a type code of
// at most 11 characters, ")", ",0" and CR LF.
constexpr size_t kMaxLineWithoutName = 8 + 1 + 1 + 11 + 1 + 2 + 2;
// put_name may write this many bytes past the name it copies.
constexpr size_t kNameSlack = 16;
// The smallest buffer, which holds a short line whole.
constexpr size_t kMinBufferSize = 512;

// The two lower-case hexadecimal digits of every byte value.
struct HexPairs {
  char text[256][2];
  constexpr HexPairs() : text() {
    const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 256; ++i) {
      text[i][0] = digits[i >> 4];
      text[i][1] = digits[i & 0xF];
    }
  }
};
constexpr HexPairs kHexPairs;

[[gnu::always_inline]] inline char* put_hex8(uint32_t value, char* p) {
  for (size_t i = 4; i-- > 0;) {
    std::memcpy(p + 2 * i, kHexPairs.text[value & 0xFF], 2);
    value >>= 8;
  }
  return p + 8;
}

[[gnu::always_inline]] inline char* put_address(uint32_t address, char* p) {
  return put_hex8(address, p);
}

[[gnu::always_inline]] inline char* put_address(VariableList::AddressText address, char* p) {
  std::memcpy(p, address.digits, 8);
  return p + 8;
}

[[gnu::always_inline]] inline char* put_decimal(int value, char* p) {
  // Type codes are mostly single digits.
  if (static_cast<unsigned>(value) < 10) {
    *p = static_cast<char>('0' + value);
    return p + 1;
  }
  if (value < 0) *p++ = '-';
  // Unsigned arithmetic, so that the most negative int has a magnitude too.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  int digits = 1;
  for (uint32_t rest = magnitude; rest >= 10; rest /= 10) ++digits;
  for (char* q = p + digits; q != p; magnitude /= 10)
    *--q = static_cast<char>('0' + magnitude % 10);
  return p + digits;
}

// The high bit of each byte of |word| that is below 20 or above 7F (hex), and
// maybe of bytes after it. Bytes from 20 to 7F lose their high bit neither by
// themselves nor when 20 is taken from each; a lower byte borrows, which can
// flag the bytes above it, never those below. So the lowest flag is exact.
Word unprintable_bytes(Word word) { return ((word - kWordOnes * 0x20) | word) & kWordHighBits; }

// Copies |name| up to its first byte below 20 or above 7F (hex), or its end,
// and sets |*whole| to whether it reached the end. A word at a time, which
// may write up to kNameSlack bytes past the copied name.
[[gnu::always_inline]] inline char* put_name(std::string_view name, char* p, bool* whole) {
  size_t i = 0;
  const size_t n = name.size();
#if VARLOOM_SSE2
  // Sixteen bytes at a time while they lie in the name: a signed compare
  // with 20 (hex) finds the bytes below 20 and, as negative ones, those
  // above 7F.
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name.data() + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes);
    if (const auto bad =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20))))) {
      *whole = false;
      return p + lowest_bit(bad);
    }
    p += 16;
  }
#endif
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; i + kWordBytes <= n; i += kWordBytes) {
    const Word word = load_word(name.data() + i);
    std::memcpy(p, &word, kWordBytes);
    if (const Word bad = unprintable_bytes(word)) {
      *whole = false;
      return p + lowest_bit(bad) / 8;
    }
    p += kWordBytes;
  }
  if (i < n && n >= kWordBytes) {
    // The last few bytes: the name's last word, shifted past those already
    // copied. The zero bytes shifted in count as unprintable, so the copy
    // stops at the name's end at the latest.
    const size_t rest = n - i;
    const Word word = load_word(name.data() + n - kWordBytes) >> (8 * (kWordBytes - rest));
    std::memcpy(p, &word, kWordBytes);
    const size_t copied = lowest_bit(unprintable_bytes(word)) / 8;
    *whole = copied == rest;
    return p + copied;
  }
#endif
  for (; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c > 0x7F) {
      *whole = false;
      return p;
    }
    *p++ = static_cast<char>(c);
  }
  *whole = true;
  return p;
}

[[gnu::always_inline]] inline char* put_line_end(int type_code, char* p) {
  *p++ = '(';
  p = put_decimal(type_code, p);
  // The line's end, as bytes: no terminator.
  constexpr char kEnd[] = {')', ',', '0', '\r', '\n'};
  std::memcpy(p, kEnd, sizeof(kEnd));
  return p + sizeof(kEnd);
}

}  // namespace

template <typename Address>
char* VariableList::put_line(char* p, Address address, std::string_view name, int type_code) {
  p = put_address(address, p);
  *p++ = ',';
  bool whole;
  p = put_name(name, p, &whole);
  return put_line_end(type_code, p);
}
template char* VariableList::put_line(char*, uint32_t, std::string_view, int);
template char* VariableList::put_line(char*, AddressText, std::string_view, int);

template <typename Address>
char* VariableList::put_padded_line(char* p, Address address, std::string_view name,
                                    int type_code) {
#if VARLOOM_SSE2
  p = put_address(address, p);
  *p++ = ',';
  return put_line_end(type_code, put_padded_name(p, name));
#else
  return put_line(p, address, name, type_code);
#endif
}
template char* VariableList::put_padded_line(char*, uint32_t, std::string_view, int);
template char* VariableList::put_padded_line(char*, AddressText, std::string_view, int);

template <typename Address>
void VariableList::add_in_pieces(Address address, std::string_view name, int type_code) {
  begin_line(address);
  add_name(name);
  end_line(type_code);
}
template void VariableList::add_in_pieces(uint32_t, std::string_view, int);
template void VariableList::add_in_pieces(AddressText, std::string_view, int);

VariableList::VariableList(ByteSink* sink, size_t buffer_size)
    : sink_(sink),
      buffer_(std::max(buffer_size, kMinBufferSize) + kNameSlack),
      used_(buffer_.data()),
      limit_(buffer_.data() + std::max(buffer_size, kMinBufferSize)) {}

void VariableList::flush() {
  const std::string_view text(buffer_.data(), static_cast<size_t>(used_ - buffer_.data()));
  if (!failed_ && !text.empty() && !sink_->write(text)) failed_ = true;
  used_ = buffer_.data();
}

void VariableList::begin_line(uint32_t address) {
  char* p = room_for(9);
  p = put_address(address, p);
  *p++ = ',';
  used_ = p;
}

void VariableList::begin_line(AddressText address) {
  char* p = room_for(9);
  p = put_address(address, p);
  *p++ = ',';
  used_ = p;
}

bool VariableList::add_name(std::string_view part) {
  // In pieces that fit the buffer, so that a name of any length does.
  const size_t piece = static_cast<size_t>(limit_ - buffer_.data()) / 2;
  for (;;) {
    const std::string_view here = part.substr(0, piece);
    bool whole;
    used_ = put_name(here, room_for(here.size()), &whole);
    if (!whole) return false;
    if (here.size() == part.size()) return true;
    part.remove_prefix(here.size());
  }
}

void VariableList::end_line(int type_code) {
  used_ = put_line_end(type_code, room_for(kMaxLineWithoutName));
}

bool VariableList::finish() {
  flush();
  return !failed_;
}

}  // namespace varloom
