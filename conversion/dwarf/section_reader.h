// A bounded reader of one DWARF section, the lowest layer of the member
// reader. It reads, from a place in the section up to a limit:
//
//   fixed-size numbers  1 to 8 bytes, in the file's byte order
//   LEB128 numbers      unsigned or signed, 7 bits a byte, the high bit set
//                       on every byte but the last; more than 64 bits of
//                       value read as UINT64_MAX (unsigned) or keep their
//                       low 64 bits (signed)
//   strings             bytes up to a NUL
//
// The first read that would cross the limit fails: it and every read after
// it give 0 (an empty text for a string) and leave the place at the limit,
// and failed() stays true. So a caller reads a group of values and checks
// once after them.
#ifndef VARLOOM_CONVERSION_DWARF_SECTION_READER_H_
#define VARLOOM_CONVERSION_DWARF_SECTION_READER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace varloom {

// An unsigned number of |n| bytes (1 to 8) at |p|, high byte first when
// |big_endian|.
[[gnu::always_inline]] inline uint64_t read_number(const char* p, unsigned n, bool big_endian) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  const bool swap = !big_endian;
#else
  const bool swap = big_endian;
#endif
  uint16_t v2;
  uint32_t v4;
  uint64_t v8;
  switch (n) {
    case 1: return static_cast<uint8_t>(*p);
    case 2: return std::memcpy(&v2, p, 2), swap ? __builtin_bswap16(v2) : v2;
    case 4: return std::memcpy(&v4, p, 4), swap ? __builtin_bswap32(v4) : v4;
    case 8: return std::memcpy(&v8, p, 8), swap ? __builtin_bswap64(v8) : v8;
    default: break;
  }
  uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = v << 8 | static_cast<uint8_t>(p[big_endian ? i : n - 1 - i]);
  return v;
}

class SectionReader {
 public:
  SectionReader() = default;
  // Reads |section| from |at| (its end, failed, when |at| lies past it).
  SectionReader(std::string_view section, bool big_endian, size_t at = 0)
      : start_(section.data()), p_(start_), end_(start_ + section.size()), big_(big_endian) {
    seek(at);
  }

  // The place, counted from the section's start.
  size_t offset() const { return static_cast<size_t>(p_ - start_); }
  const char* position() const { return p_; }
  size_t left() const { return static_cast<size_t>(end_ - p_); }
  bool at_end() const { return p_ == end_; }
  bool failed() const { return failed_; }

  // Moves to |offset| from the section's start; fails past the limit, or
  // once failed.
  void seek(size_t offset) {
    if (failed_ || offset > static_cast<size_t>(end_ - start_)) return fail();
    p_ = start_ + offset;
  }
  // Sets the limit to |offset| from the section's start, which lies between
  // the place and the limit; fails otherwise.
  void limit(size_t offset) {
    if (offset < this->offset() || offset > static_cast<size_t>(end_ - start_)) return fail();
    end_ = start_ + offset;
  }
  void skip(size_t n) {
    if (left() < n) return fail();
    p_ += n;
  }

  uint64_t number(unsigned n) {
    if (left() < n) return fail(), 0;
    p_ += n;
    return read_number(p_ - n, n, big_);
  }
  uint8_t u8() { return static_cast<uint8_t>(number(1)); }
  uint16_t u16() { return static_cast<uint16_t>(number(2)); }
  uint32_t u32() { return static_cast<uint32_t>(number(4)); }
  uint64_t u64() { return number(8); }
  // An unsigned LEB128 number; most are one byte.
  uint64_t uleb() {
    if (p_ != end_ && static_cast<uint8_t>(*p_) < 0x80) return static_cast<uint8_t>(*p_++);
    return leb(false);
  }
  // A signed LEB128 number, as its two's complement bits.
  uint64_t sleb() { return leb(true); }
  // |n| bytes.
  std::string_view bytes(size_t n) {
    if (left() < n) return fail(), std::string_view();
    p_ += n;
    return {p_ - n, n};
  }
  // The bytes up to a NUL, without it; the place moves past the NUL.
  std::string_view string();

  // Fails as a read past the limit does.
  void fail() {
    failed_ = true;
    p_ = end_;
  }

 private:
  uint64_t leb(bool is_signed);

  const char* start_ = nullptr;
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  bool big_ = false;
  bool failed_ = false;
};

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_DWARF_SECTION_READER_H_
