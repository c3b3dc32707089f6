// The symbols that debug information may expand, found by address and
// name: sorted by address, then by the bytes of their listed names (each
// ended by a NUL), then by size.
#ifndef VARLOOM_CONVERSION_DWARF_CANDIDATES_H_
#define VARLOOM_CONVERSION_DWARF_CANDIDATES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "conversion/dwarf/offset_map.h"

namespace varloom {

// A symbol that the list shows, which debug information may expand into its
// members: 12 bytes, as many candidates take most of the memory.
struct MemberCandidate {
  uint32_t address = 0;
  uint32_t size = 0;  // st_size
  uint32_t name = 0;  // where its listed name starts in CandidateNames::text
};

// Where the candidates' names are: each listed name runs from text + name
// to a NUL. A candidate's name in the symbol table is its listed name, or,
// when |underscored|, the listed name with the "_" before it in |text|.
// Names are hashed with |seed|, which the run chooses.
struct CandidateNames {
  const char* text = nullptr;
  bool underscored = false;
  uint64_t seed = 0;
};

// Sorts |*candidates| by address, those at one address by their listed
// names' bytes and then by size: in time linear in their count for the
// addresses. Takes a second buffer of their size; throws std::bad_alloc
// when there is no room.
void sort_candidates(std::vector<MemberCandidate>* candidates, const CandidateNames& names);

class Candidates {
 public:
  // Takes the sorted |candidates|. With |plain|, every candidate is found
  // by a binary search, and every name by its hash: the same candidates.
  // Names are compared directly, byte by byte, for |budget| bytes, and by
  // their hashes after that: each name's text once.
  Candidates(const std::vector<MemberCandidate>& candidates, const CandidateNames& names,
             uint64_t budget, bool plain);

  // The candidates at |address|, [*first, *last), of which one is not
  // matched yet; false when there is none.
  bool find(uint32_t address, uint32_t* first, uint32_t* last) const {
    if (!starts_.empty()) {
      // Most: none at the address, or one alone in its range.
      if (address < lowest_) return false;
      const uint64_t k = uint64_t{address - lowest_} >> shift_;
      if (k >= starts_.size() - 1) return false;
      const uint32_t lo = starts_[k];
      if (starts_[k + 1] - lo == 1) {
        if (candidates_[lo].address != address || matched(lo)) return false;
        *first = lo;
        *last = lo + 1;
        return true;
      }
    }
    return find_among(address, first, last);
  }

  // Whether names are matched by their numbers (ids()) from now on, not
  // by their texts (match_names()): once the budget is spent, and always
  // when plain.
  bool hashed() {
    if (budget_ == 0 && !hashed_) start_hashing();
    return hashed_;
  }
  // Whether candidate |i|, alone at its address and not matched yet, has
  // one of the |count| |names|; marks it matched then. While names are
  // compared directly.
  bool match_alone(uint32_t i, const char* const* names, size_t count) {
    for (size_t n = 0; n < count; ++n) {
      if (named(i, names[n])) {
        matched_[i / 64] |= uint64_t{1} << (i % 64);
        return true;
      }
    }
    return false;
  }
  // Adds the numbers of a name, which ends in a NUL, to |*ids|: as a listed
  // name, and without its "_" as a symbol name; none for a name that no
  // candidate has. Each text is hashed once.
  void ids(const char* name, std::vector<uint32_t>* ids);

  // Calls |found(i)| for each candidate i of [first, last), those at one
  // address, that is not matched and that one of the |count| |names|
  // (NUL-ended texts), or one of the |count| |ids|, names, and marks it
  // matched. Those of one name are matched together.
  template <typename Found>
  void match_names(uint32_t first, uint32_t last, const char* const* names, size_t count,
                   Found found) {
    if (last - first > kCrowded) {
      for (size_t n = 0; n < count; ++n) {
        for (const char* name :
             {names[n], underscored_ && names[n][0] == '_' ? names[n] + 1 : nullptr}) {
          if (!name) continue;
          uint32_t i = find_in_crowd(first, last, name);
          if (i == kNoName || matched(i)) continue;
          for (; i != last && same_name(i, name); ++i) match_one(first, last, i, found);
        }
      }
      return;
    }
    for (uint32_t i = first; i != last; ++i) {
      for (size_t n = 0; n < count && !matched(i); ++n) {
        if (named(i, names[n])) match_one(first, last, i, found);
      }
    }
  }
  template <typename Found>
  void match_ids(uint32_t first, uint32_t last, const uint32_t* ids, size_t count, Found found) {
    if (last - first > kCrowded) {
      const uint64_t crowd = crowd_of(first);
      for (size_t n = 0; n < count; ++n) {
        const uint64_t* at = crowd_names_.find(crowd << 32 | ids[n]);
        if (!at || matched(static_cast<uint32_t>(*at))) continue;
        for (auto i = static_cast<uint32_t>(*at); i != last && listed_ids_[i] == ids[n]; ++i) {
          match_one(first, last, i, found);
        }
      }
      return;
    }
    for (uint32_t i = first; i != last; ++i) {
      for (size_t n = 0; n < count && !matched(i); ++n) {
        if (listed_ids_[i] == ids[n]) match_one(first, last, i, found);
      }
    }
  }

 private:
  // More candidates at one address than this are a crowd: a name is found
  // among them by a search, not by a walk along them.
  static constexpr uint32_t kCrowded = 8;
  static constexpr uint32_t kNoName = UINT32_MAX;

  bool matched(uint32_t i) const { return (matched_[i / 64] >> (i % 64) & 1) != 0; }
  bool find_among(uint32_t address, uint32_t* first, uint32_t* last) const;
  template <typename Found>
  void match_one(uint32_t first, uint32_t last, uint32_t i, Found found) {
    matched_[i / 64] |= uint64_t{1} << (i % 64);
    if (last - first > kCrowded) --crowds_[crowd_of(first)].unmatched;
    found(i);
  }
  // Whether |name| is candidate |i|'s listed or symbol name.
  bool named(uint32_t i, const char* name) {
    return same_name(i, name) || (underscored_ && name[0] == '_' && same_name(i, name + 1));
  }
  // Whether |name| is candidate |i|'s listed name.
  bool same_name(uint32_t i, const char* name) {
    const char* const listed = text_ + candidates_[i].name;
    charge(std::strlen(listed));
    return std::strcmp(listed, name) == 0;
  }
  // Takes |bytes| + 1 from the budget for direct comparisons.
  void charge(uint64_t bytes) { budget_ -= std::min(budget_, bytes + 1); }
  // The first candidate of the crowd [first, last) whose listed name is
  // |name|; kNoName for none.
  uint32_t find_in_crowd(uint32_t first, uint32_t last, const char* name);
  size_t crowd_of(uint32_t first) const;
  // The number of a listed name of |length| bytes; kNoName for none.
  uint32_t id_of(const char* text, size_t length) const;
  void start_hashing();

  const MemberCandidate* const candidates_;
  const uint32_t count_;
  const char* const text_;
  const bool underscored_;
  const uint64_t seed_;
  uint64_t budget_;  // bytes left to compare directly
  std::vector<uint64_t> matched_;
  std::vector<uint32_t> lengths_;  // of each listed name, once hashed
  struct Crowd {
    uint32_t first;  // its first candidate
    uint32_t count;
    uint32_t unmatched;  // those not matched yet
  };
  std::vector<Crowd> crowds_;     // by first candidate
  std::vector<uint32_t> starts_;  // by range of addresses: its first candidate; empty: none
  uint32_t lowest_ = 0;
  unsigned shift_ = 0;  // an address's range is (address - lowest_) >> shift_
  // With hashes: each candidate's listed name as a number, the same for
  // equal names; the names found by their texts' places; the crowds'
  // candidates by (crowd, name).
  bool hashed_ = false;
  std::vector<uint32_t> listed_ids_;
  struct Named {
    uint64_t hash;
    uint32_t candidate;  // one of that name, + 1; 0: a free slot
  };
  std::vector<Named> names_;
  OffsetMap ids_by_place_;  // text -> its ids + 1, 32 bits each
  OffsetMap crowd_names_;   // crowd << 32 | id -> its first candidate of the name
};

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_DWARF_CANDIDATES_H_
