// The exclusion file "remove.def": names of variables to leave out.
#ifndef VARLOOM_DEFS_EXCLUSION_LIST_H_
#define VARLOOM_DEFS_EXCLUSION_LIST_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/bytes.h"
#include "text/hash.h"

namespace varloom {

// The exclusion file's name, looked for in the working directory.
extern const char kExclusionFileName[];

// The entries of an exclusion file in file order, with a hash index for
// look-up. The file holds one entry per line, taken exactly as read: no
// trimming, no case folding, no comments; an empty line is an entry too.
//
//   counter        excludes the variable whose name line reads "  _counter"
//
// A last line without a line feed counts as if it had one.
class ExclusionList {
 public:
  ExclusionList() = default;
  ExclusionList(const ExclusionList&) = delete;
  ExclusionList& operator=(const ExclusionList&) = delete;

  // Replaces the entries with the lines of a file's |bytes|, read as text.
  // Never fails; every line is kept, whatever its length and however many
  // there are.
  void read(Bytes bytes);

  size_t size() const { return keys_.size(); }
  // Entry |i| as it is compared: the line as read without its final line
  // feed.
  std::string_view key(size_t i) const { return keys_[i]; }

  // True when an entry equals |name| from its second byte on. |name| is a name
  // line without its leading blanks, line feed included; its first byte is
  // never part of the variable's name.
  bool excludes(std::string_view name) const {
    // Entries and names are compared without their final line feed, which
    // every name has; so an entry on a last line without one matches like
    // the others.
    if (name.size() < 2 || name.back() != '\n') return false;
    return contains_key(std::string_view(name.data() + 1, name.size() - 2));
  }

 private:
  // True when |key| is one of the keys.
  bool contains_key(std::string_view key) const;

  Bytes bytes_;
  std::vector<std::string_view> keys_;
  // Open addressing over keys_: 1 + key index, 0 for a free slot.
  struct Free {
    void operator()(uint32_t* p) const { std::free(p); }
  };
  // From calloc: a large table comes as fresh zero pages, with no pass to
  // clear it.
  std::unique_ptr<uint32_t[], Free> slots_;
  size_t mask_ = 0;
  unsigned shift_ = 0;  // a hash's top bits pick its slot: hash >> shift_
};

inline bool ExclusionList::contains_key(std::string_view key) const {
  if (keys_.empty()) return false;
  size_t slot = static_cast<size_t>(hash_text(key) >> shift_);
  for (;;) {
    const uint32_t held = slots_[slot];
    if (held == 0) return false;
    if (equal_text(keys_[held - 1], key)) return true;
    slot = (slot + 1) & mask_;
  }
}

}  // namespace varloom

#endif  // VARLOOM_DEFS_EXCLUSION_LIST_H_
