// The variable list: the converter's product.
#ifndef VARLOOM_CONVERSION_VARIABLE_LIST_H_
#define VARLOOM_CONVERSION_VARIABLE_LIST_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "io/byte_source.h"
#include "io/memory.h"
#include "text/bits.h"
#include "text/simd.h"

namespace varloom {

// Writes the list's text to a sink, one line per variable in the order they
// are added:
//
//   0000fe00,counter(2),0<CR><LF>
//
// the address as 8 lower-case hexadecimal digits, a comma, the name up to
// its first byte below 20 or above 7F (hex), the type code in decimal
// between parentheses, ",0" and CR LF. No header, no trailer; nothing at all
// without variables. The text goes to the sink in large pieces, so memory
// does not grow with the list.
class VariableList {
 public:
  static constexpr size_t kDefaultBufferSize = 64 * 1024;

  // |buffer_size| bytes of buffer, at least 512.
  explicit VariableList(ByteSink* sink, size_t buffer_size = kDefaultBufferSize);
  VariableList(const VariableList&) = delete;
  VariableList& operator=(const VariableList&) = delete;

  // An address as the list shows it: eight lower-case hexadecimal digits,
  // such as a map's address column often holds already.
  struct AddressText {
    const char* digits;
  };

  // Appends the line of a variable at |address| with |type_code|, named by
  // |name| up to its first byte below 20 or above 7F.
  void add(uint32_t address, std::string_view name, int type_code) {
    if (name.size() <= kShortName && static_cast<size_t>(limit_ - used_) >= kShortLine) {
      used_ = put_line(used_, address, name, type_code);
    } else {
      add_in_pieces(address, name, type_code);
    }
  }

  // The same for an address given as its text, which is copied: the same
  // line as add() with the address those digits read as.
  void add(AddressText address, std::string_view name, int type_code) {
    if (name.size() <= kShortName && static_cast<size_t>(limit_ - used_) >= kShortLine) {
      used_ = put_line(used_, address, name, type_code);
    } else {
      add_in_pieces(address, name, type_code);
    }
  }

  // The same for a name whose kPaddedName bytes from its start may all be
  // read, as a name in a reader's padded buffer: a short name is then
  // copied in two wide moves. The line is add()'s.
  static constexpr size_t kPaddedName = 32;
  void add_padded(uint32_t address, std::string_view name, int type_code) {
    add_padded_line(address, name, type_code);
  }
  void add_padded(AddressText address, std::string_view name, int type_code) {
#if VARLOOM_SSE2
    // Most lines of a map: a short name, the address's text and a type code
    // of one digit, each written in one or two wide moves.
    if (name.size() <= kPaddedName && static_cast<unsigned>(type_code) < 10 &&
        static_cast<size_t>(limit_ - used_) >= kShortLine) {
      char* p = used_;
      std::memcpy(p, address.digits, 8);
      p[8] = ',';
      p = put_padded_name(p + 9, name);
      // "(", the digit and "),0" CR LF as one word, and a byte after it.
      const uint64_t end = 0x000A0D302C290028ull | uint64_t{'0' + static_cast<unsigned>(type_code)}
                                                       << 8;
      std::memcpy(p, &end, sizeof(end));
      used_ = p + 7;
      return;
    }
#endif
    add_padded_line(address, name, type_code);
  }

  // The same for a name that comes in parts: begin_line(), add_name() for
  // each part while it returns true (false: the name has ended), then
  // end_line().
  void begin_line(uint32_t address);
  void begin_line(AddressText address);
  bool add_name(std::string_view part);
  void end_line(int type_code);

  // Writes the rest of the text to the sink. Returns false when a write
  // failed, now or before; what came after a failed write was dropped.
  bool finish();

 private:
  // Names that add() writes at once, and the most room that their line takes.
  static constexpr size_t kShortName = 256;
  static constexpr size_t kShortLine = kShortName + 64;

  // Writes the line of a name of at most kShortName bytes at |p|. Returns
  // its end.
  template <typename Address>
  static char* put_line(char* p, Address address, std::string_view name, int type_code);

  template <typename Address>
  void add_padded_line(Address address, std::string_view name, int type_code) {
    if (name.size() <= kPaddedName && static_cast<size_t>(limit_ - used_) >= kShortLine) {
      used_ = put_padded_line(used_, address, name, type_code);
    } else {
      add(address, name, type_code);
    }
  }

  // put_line() for a name of at most kPaddedName bytes, all of which may
  // be read.
  template <typename Address>
  static char* put_padded_line(char* p, Address address, std::string_view name, int type_code);

#if VARLOOM_SSE2
  // Writes such a name up to its first byte below 20 or above 7F at |p|,
  // which has room for kPaddedName bytes. Returns its end.
  static char* put_padded_name(char* p, std::string_view name) {
    // Both halves copied whole; the name ends at its first byte below 20 or
    // above 7F (negative as a signed byte), or at its length.
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name.data()));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name.data() + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), high);
    const __m128i blank = _mm_set1_epi8(0x20);
    const uint64_t ends =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(low, blank))) |
        static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(high, blank))))
            << 16 |
        ~uint64_t{0} << name.size();
    return p + lowest_bit(ends);
  }
#endif

  template <typename Address>
  void add_in_pieces(Address address, std::string_view name, int type_code);

  // Room for |bytes| more bytes after the used ones, at most the buffer's
  // size: the used bytes go to the sink first when they leave too little.
  char* room_for(size_t bytes) {
    if (static_cast<size_t>(limit_ - used_) < bytes) flush();
    return used_;
  }
  void flush();

  ByteSink* const sink_;
  PageBlock buffer_;
  char* used_;   // the end of the text not yet written
  char* limit_;  // the end of the room for text; a name may write a little past it
  bool failed_ = false;
};

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_VARIABLE_LIST_H_
