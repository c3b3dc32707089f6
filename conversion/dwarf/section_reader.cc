#include "conversion/dwarf/section_reader.h"

namespace varloom {

uint64_t SectionReader::long_uleb() {
  uint64_t v = 0;
  unsigned shift = 0;
  bool over = false;
  for (;;) {
    if (p_ == end_) {
      fail();
      return 0;
    }
    const auto byte = static_cast<uint8_t>(*p_++);
    const uint64_t part = byte & 0x7f;
    if (shift < 64) {
      if (shift > 57 && (part >> (64 - shift)) != 0) over = true;
      v |= part << shift;
      shift += 7;
    } else if (part != 0) {
      over = true;
    }
    if (byte < 0x80) return over ? UINT64_MAX : v;
  }
}

uint64_t SectionReader::sleb() {
  uint64_t v = 0;
  unsigned shift = 0;
  for (;;) {
    if (p_ == end_) {
      fail();
      return 0;
    }
    const auto byte = static_cast<uint8_t>(*p_++);
    if (shift < 64) {
      v |= uint64_t{byte & 0x7fu} << shift;
      shift += 7;
    }
    if (byte < 0x80) {
      if (shift < 64 && (byte & 0x40) != 0) v |= ~uint64_t{0} << shift;
      return v;
    }
  }
}

std::string_view SectionReader::string() {
  const void* nul = p_ == end_ ? nullptr : std::memchr(p_, '\0', left());
  if (!nul) {
    fail();
    return {};
  }
  const std::string_view v(p_, static_cast<size_t>(static_cast<const char*>(nul) - p_));
  p_ += v.size() + 1;
  return v;
}

}  // namespace varloom
