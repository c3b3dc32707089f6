/*
 * Decodes the variable-length values, moving p_ towards end_ and calling fail() if the last byte
 * or NUL is missing.
 */
#include "conversion/dwarf/section_reader.h"

namespace varloom {

uint64_t SectionReader::leb(bool is_signed) {
  uint64_t v = 0;
  unsigned shift = 0;
  bool over = false;  // bits set past the 64th
  for (;;) {
    if (p_ == end_) return fail(), 0;
    const auto byte = static_cast<uint8_t>(*p_++);
    const uint64_t part = byte & 0x7f;
    if (shift < 64) {
      // Only at shift 63 can bits be lost: just the lowest of the seven fits.
      over = over || (shift > 57 && (part >> (64 - shift)) != 0);
      v |= part << shift;
      shift += 7;
    } else {
      over = over || part != 0;
    }
    if (byte >= 0x80) continue;
    // Ten bytes bring shift to 70 with bit 63 already read, so only shorter numbers are
    // sign-extended: 0x7f ends at shift 7 and gives all ones.
    if (is_signed) return shift < 64 && (byte & 0x40) != 0 ? v | ~uint64_t{0} << shift : v;
    return over ? UINT64_MAX : v;
  }
}

std::string_view SectionReader::string() {
  // The end check also keeps a default reader's null p_ from memchr.
  const void* nul = p_ == end_ ? nullptr : std::memchr(p_, '\0', left());
  if (!nul) return fail(), std::string_view();
  const std::string_view v(p_, static_cast<size_t>(static_cast<const char*>(nul) - p_));
  p_ += v.size() + 1;
  return v;
}

}  // namespace varloom
