// The variable list: the converter's product, and the selection of what
// goes into it.
#ifndef VARLOOM_CONVERSION_VARIABLE_LIST_H_
#define VARLOOM_CONVERSION_VARIABLE_LIST_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "defs/conversion_settings.h"
#include "defs/exclusion_list.h"
#include "text/bytes.h"

namespace varloom {

// The list's text, one line per variable in the order they are added:
//
//   0000fe00,counter(2),0<CR><LF>
//
// the address as 8 lower-case hexadecimal digits, a comma, the name up to
// its first byte below 20 or above 7F (hex), the type code in decimal
// between parentheses, ",0" and CR LF. No header, no trailer; nothing at all
// without variables. The settings and exclusions decide which variables are
// listed and with which type code.
class VariableList {
 public:
  VariableList(const ConversionSettings& settings, const ExclusionList& exclusions);
  VariableList(const VariableList&) = delete;
  VariableList& operator=(const VariableList&) = delete;

  // True when |address| lies in the settings' window, both ends included.
  bool in_window(uint32_t address) const {
    return address >= window_start_ && address <= window_end_;
  }

  // The type code of a variable of |size| bytes: 1, 2, 4 or any other.
  int type_code(uint32_t size) const { return type_codes_[size < 5 ? size : 5]; }

  const ExclusionList& exclusions() const { return exclusions_; }

  // Makes room for a list of about |bytes| bytes in one piece.
  void reserve(size_t bytes);

  // Appends the line of a variable at |address| with |type_code|, named by
  // |name| up to its first byte below 20 or above 7F.
  void add(uint32_t address, std::string_view name, int type_code);

  // The same for a name that comes in parts: begin_line(), add_name() for
  // each part while it returns true (false: the name has ended), then
  // end_line().
  void begin_line(uint32_t address);
  bool add_name(std::string_view part);
  void end_line(int type_code);

  std::string_view text() const { return std::string_view(out_.data(), used_); }

 private:
  // Room for |bytes| more bytes after the used ones.
  char* room_for(size_t bytes) {
    if (out_.size() - used_ < bytes) grow(bytes);
    return out_.data() + used_;
  }
  void grow(size_t bytes);

  uint32_t window_start_;
  uint32_t window_end_;
  // The type code for each size up to 4; every other size takes the last one.
  int type_codes_[6];
  const ExclusionList& exclusions_;
  Bytes out_;
  size_t used_ = 0;
};

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_VARIABLE_LIST_H_
