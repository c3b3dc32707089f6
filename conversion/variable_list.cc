#include "conversion/variable_list.h"

#include <cstdint>
#include <string_view>

namespace varloom {

namespace {

void append_hex8(uint32_t value, std::string* out) {
  static const char kDigits[] = "0123456789abcdef";
  char buf[8];
  for (int i = 7; i >= 0; --i) {
    buf[i] = kDigits[value & 0xF];
    value >>= 4;
  }
  out->append(buf, sizeof(buf));
}

void append_decimal(int value, std::string* out) {
  char buf[12];
  char* end = buf + sizeof(buf);
  char* p = end;
  // Unsigned arithmetic, so that the most negative int has a magnitude too.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  out->append(p, static_cast<size_t>(end - p));
}

// The part of |name| that is written: from its second byte up to the first
// control byte, byte above 7F or the end.
std::string_view printable_name(std::string_view name) {
  size_t end = name.empty() ? 0 : 1;
  while (end < name.size()) {
    const unsigned char c = static_cast<unsigned char>(name[end]);
    if (c < 0x20 || c > 0x7F) break;
    ++end;
  }
  return name.empty() ? name : name.substr(1, end - 1);
}

}  // namespace

void format_variable_list(const LineTable& table, std::string* out) {
  for (const LineRecord& r : table.records()) {
    if (!r.selected) continue;
    append_hex8(r.address, out);
    out->push_back(',');
    out->append(printable_name(r.name));
    out->push_back('(');
    append_decimal(r.type_code, out);
    out->append("),0\r\n");
  }
}

}  // namespace varloom
