#include "conversion/variable_list.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace varloom {

namespace {

// The longest line apart from its name: address, comma, "(", a type code of
// at most 11 characters, ")", ",0" and CR LF.
constexpr size_t kMaxLineWithoutName = 8 + 1 + 1 + 11 + 1 + 2 + 2;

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

char* put_hex8(uint32_t value, char* p) {
  for (int i = 3; i >= 0; --i) {
    std::memcpy(p + 2 * i, kHexPairs.text[value & 0xFF], 2);
    value >>= 8;
  }
  return p + 8;
}

char* put_decimal(int value, char* p) {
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
uint64_t unprintable_bytes(uint64_t word) {
  return ((word - 0x2020202020202020ull) | word) & 0x8080808080808080ull;
}

// Copies |name| from its second byte up to the first byte below 20 or above
// 7F (hex), or its end. Eight bytes at a time, which may write up to eight
// bytes past the copied name.
char* put_name(std::string_view name, char* p) {
  size_t i = 1;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; i + 8 <= name.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, name.data() + i, 8);
    std::memcpy(p, &word, 8);
    if (const uint64_t bad = unprintable_bytes(word)) return p + __builtin_ctzll(bad) / 8;
    p += 8;
  }
  if (i < name.size() && name.size() >= 8) {
    // The last few bytes: the name's last eight, shifted past those already
    // copied. The zero bytes shifted in count as unprintable, so the copy
    // stops at the name's end at the latest.
    const size_t rest = name.size() - i;
    uint64_t word;
    std::memcpy(&word, name.data() + name.size() - 8, 8);
    word >>= 8 * (8 - rest);
    std::memcpy(p, &word, 8);
    return p + __builtin_ctzll(unprintable_bytes(word)) / 8;
  }
#endif
  for (; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c > 0x7F) break;
    *p++ = static_cast<char>(c);
  }
  return p;
}

}  // namespace

void format_variable_list(const LineTable& table, Bytes* out) {
  // At most every other map line is a listed data line, and a list line takes
  // some 35 bytes: room for that, so that the list rarely has to move.
  const size_t start = out->size();
  out->resize(start + 18 * table.records().size() + kMaxLineWithoutName);
  // Locals, which the byte stores into the list cannot alias.
  char* p = out->data() + start;
  char* limit = out->data() + out->size();
  const LineRecord* const records = table.records().data();
  const size_t count = table.records().size();
  for (size_t i = 0; i < count; ++i) {
    const LineRecord& r = records[i];
    if (!r.selected) continue;
    const size_t longest = kMaxLineWithoutName + r.name.size();
    if (static_cast<size_t>(limit - p) < longest) {
      const size_t used = static_cast<size_t>(p - out->data());
      out->resize(2 * out->size() + longest);  // leaves the new bytes uninitialised
      p = out->data() + used;
      limit = out->data() + out->size();
    }
    p = put_hex8(r.address, p);
    *p++ = ',';
    p = put_name(r.name, p);
    *p++ = '(';
    p = put_decimal(r.type_code, p);
    std::memcpy(p, "),0\r\n", 5);
    p += 5;
  }
  out->resize(static_cast<size_t>(p - out->data()));
}

}  // namespace varloom
