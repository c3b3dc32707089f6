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
  char buf[11];
  char* const end = buf + sizeof(buf);
  char* q = end;
  // Unsigned arithmetic, so that the most negative int has a magnitude too.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    *--q = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *p++ = '-';
  const size_t n = static_cast<size_t>(end - q);
  std::memcpy(p, q, n);
  return p + n;
}

// True when one of the eight bytes of |word| is below 20 or above 7F (hex).
// Bytes from 20 to 7F lose their high bit neither by themselves nor after 20
// is taken from each, which cannot borrow; any other byte sets one.
bool has_unprintable(uint64_t word) {
  return ((word - 0x2020202020202020ull) | word) & 0x8080808080808080ull;
}

// Copies |name| from its second byte up to the first byte below 20 or above
// 7F (hex), or its end; eight bytes at a time while they are all printable.
char* put_name(std::string_view name, char* p) {
  size_t i = 1;
  for (; i + 8 <= name.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, name.data() + i, 8);
    if (has_unprintable(word)) break;
    std::memcpy(p, &word, 8);
    p += 8;
  }
  for (; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c > 0x7F) break;
    *p++ = static_cast<char>(c);
  }
  return p;
}

}  // namespace

void format_variable_list(const LineTable& table, Bytes* out) {
  size_t bound = 0;
  for (const LineRecord& r : table.records()) {
    if (r.selected) bound += kMaxLineWithoutName + r.name.size();
  }
  const size_t start = out->size();
  out->resize(start + bound);
  char* p = out->data() + start;
  for (const LineRecord& r : table.records()) {
    if (!r.selected) continue;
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
