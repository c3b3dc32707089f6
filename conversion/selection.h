// Which variables the list shows, and with which type code: one rule for
// every source of variables (a map's data lines, an ELF file's symbols,
// their members).
#ifndef VARLOOM_CONVERSION_SELECTION_H_
#define VARLOOM_CONVERSION_SELECTION_H_

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>
#include <vector>

#include "conversion/value_kind.h"
#include "defs/conversion_settings.h"
#include "defs/exclusion_list.h"

namespace varloom {

// What select() answers for a variable the list does not show.
constexpr int kNotListed = INT_MIN;

class Selection {
 public:
  Selection(const ConversionSettings& settings, const ExclusionList& exclusions)
      : window_start_(settings.window_start),
        window_end_(settings.window_end),
        type_codes_{settings.type_code_other, settings.type_code_1, settings.type_code_2,
                    settings.type_code_other, settings.type_code_4, settings.type_code_other},
        kind_codes_{kBySize,
                    code_or_size(settings.float_4),
                    code_or_size(settings.float_8),
                    code_or_size(settings.signed_1),
                    code_or_size(settings.signed_2),
                    code_or_size(settings.signed_4)},
        exclusions_(exclusions) {}

  // The type code of a variable at |address| of |size| bytes, which
  // remove.def entries name by |key|; kNotListed when its address lies
  // outside the window (both ends belong to it) or an entry equals |key|.
  // The code is that of a variable of 1, 2 or 4 bytes, or of any other size.
  int select(uint32_t address, uint32_t size, std::string_view key) const {
    if (!in_window(address) || exclusions_.contains(key)) return kNotListed;
    return type_code(size);
  }

  // The same for a variable that no entry can name.
  int select_unnamed(uint32_t address, uint32_t size) const {
    return in_window(address) ? type_code(size) : kNotListed;
  }

  // The same for a member of a structure or an array, named |name|, whose
  // value is of |kind|: an entry excludes it when it equals the name, or the
  // part of it before any "." or "[", so that "motor" leaves out
  // "motor.speed" and "buf[2]" leaves out "buf[2].x". The code is |kind|'s
  // where varloom.def gives one (code_of()).
  int select_member(uint32_t address, uint32_t size, std::string_view name,
                    ValueKind kind = ValueKind::kOther) const {
    if (!in_window(address) || (exclusions_.size() != 0 && excludes_member(name))) {
      return kNotListed;
    }
    return code_of(size, kind);
  }

  // The type code of a value of |size| bytes and of |kind|: the code of
  // its kind where varloom.def gives one, else that of its size.
  int code_of(uint32_t size, ValueKind kind) const {
    const int code = kind_codes_[static_cast<int>(kind)];
    return code == kBySize ? type_code(size) : code;
  }

  // Whether an entry equals |key|, so that every line named by it, or by a
  // name that continues it with "." or "[", is left out.
  bool excludes(std::string_view key) const { return exclusions_.contains(key); }

  // The exclusion of select() for look-ups made in batches: the lookup's
  // prepare() gives a key's hash and asks for the memory that its look-up
  // reads first, and its contains() with that hash is true when an entry
  // equals the key. select() is then contains() ? kNotListed :
  // select_unnamed().
  ExclusionList::Lookup lookup() const { return exclusions_.lookup(); }
  // False when no entry can name a variable, so that nothing needs preparing.
  bool excludes_by_name() const { return exclusions_.size() != 0; }

  // The type code of a variable of |size| bytes that the window takes:
  // that of a variable of 1, 2 or 4 bytes, or of any other size.
  int type_code(uint32_t size) const { return type_codes_[size < 5 ? size : 5]; }

  // True when the window holds every address, so that no variable's address
  // decides whether it is listed.
  bool takes_every_address() const { return window_start_ == 0 && window_end_ == 0xFFFFFFFFu; }

  // Whether a line at an address in [first, last] named |prefix|, or by a
  // name that continues it with "." or "[", can be listed, as far as the
  // window and an entry equal to |prefix| tell: false when the window holds
  // none of those addresses or an entry excludes the prefix, and so every
  // such line.
  bool may_list(uint32_t first, uint32_t last, std::string_view prefix) const {
    return first <= window_end_ && last >= window_start_ && !exclusions_.contains(prefix);
  }

  // The window's first and last addresses: a line elsewhere is not listed.
  uint32_t window_start() const { return window_start_; }
  uint32_t window_end() const { return window_end_; }

  // The longest name that an entry can equal.
  size_t longest_key() const { return exclusions_.longest_key(); }

 private:
  // Whether an entry equals |name| or its part before a "." or "[". Only a
  // part as long as some entry is looked up: the separators and the
  // entries' lengths are each passed once, in order.
  bool excludes_member(std::string_view name) const {
    if (exclusions_.contains(name)) return true;
    // A part longer than every entry cannot equal one.
    const size_t end = std::min(name.size(), exclusions_.longest_key() + 1);
    const std::vector<uint32_t>& lengths = exclusions_.lengths();
    auto length = lengths.begin();
    ExclusionList::Prefixes parts(exclusions_, name);
    for (size_t i = 0; i < end; ++i) {
      if (name[i] != '.' && name[i] != '[') continue;
      while (length != lengths.end() && *length < i) ++length;
      if (length == lengths.end()) return false;
      if (*length == i && parts.contains(i)) return true;
    }
    return false;
  }
  bool in_window(uint32_t address) const {
    return address >= window_start_ && address <= window_end_;
  }
  // A kind without a code of its own takes its size's.
  static constexpr int kBySize = INT_MIN + 1;
  static int code_or_size(const KindCode& code) { return code.set ? code.code : kBySize; }

  uint32_t window_start_;
  uint32_t window_end_;
  // The type code for each size up to 4; every other size takes the last one.
  int type_codes_[6];
  // The type code of each kind, kBySize where varloom.def gives none.
  int kind_codes_[kValueKindCount];
  const ExclusionList& exclusions_;
};

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_SELECTION_H_
