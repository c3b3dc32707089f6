// The symbols that debug information may expand, found by address and
// name: sorted by address, then by the bytes of their listed names (each
// ended by a NUL), then by size.
#ifndef VARLOOM_CONVERSION_DWARF_CANDIDATES_H_
#define VARLOOM_CONVERSION_DWARF_CANDIDATES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
// The same by one comparison sort of them all, for tests that hold the other
// to it.
void sort_candidates_plainly(std::vector<MemberCandidate>* candidates, const CandidateNames& names);

class Candidates {
 public:
  // Takes the sorted |candidates|. Names are compared directly, byte by
  // byte, for |budget| bytes, and by their hashes after that, each text
  // once. With |plain|, candidates are found by a binary search over all of
  // them and names by their hashes from the start: the same candidates.
  Candidates(const std::vector<MemberCandidate>& candidates, const CandidateNames& names,
             uint64_t budget, bool plain);

  // The candidates at |address|, [*first, *last); false when there is none,
  // or at most 8 that are matched.
  bool find(uint32_t address, uint32_t* first, uint32_t* last) {
    uint32_t lo = 0;
    uint32_t end = count_;
    if (!starts_.empty()) {             // only those in the address's range, mostly a few
      if (address == crowd_address_) {  // the crowd of the last search
        *first = crowd_[0];
        *last = crowd_[1];
        return true;
      }
      if (address < lowest_) return false;
      const uint64_t k = uint64_t{address - lowest_} >> shift_;
      if (k + 1 >= starts_.size()) return false;
      lo = starts_[k];
      end = starts_[k + 1];
    }
    lo = end - lo > 8 ? below(lo, end, address) : lo;
    while (lo != end && candidates_[lo].address < address) ++lo;
    if (lo == end || candidates_[lo].address != address) return false;
    *first = lo;
    *last = lo + 1 == end || candidates_[lo + 1].address != address
                ? lo + 1
                : below(lo + 1, end, uint64_t{address} + 1);
    if (*last - lo > 8) {
      // Names in a crowd of hundreds are hashed from now on: each entry
      // there would cost a binary search of their texts.
      if (*last - lo > 256) budget_ = 0;
      crowd_address_ = address;
      crowd_[0] = lo;
      crowd_[1] = *last;
      return true;
    }
    for (uint32_t i = lo; i != *last; ++i) {
      if (!matched(i)) return true;
    }
    return false;
  }

  // Whether names are matched by their ids (ids(), match_ids()) from now
  // on, not by their texts (match_names()): once the budget is spent.
  bool hashed() {
    if (budget_ == 0 && !hashed_) start_hashing();
    return hashed_;
  }
  // Adds the ids of a NUL-ended name to |*ids|: as a listed name, and
  // without its "_" as a symbol name; none for a name that no candidate
  // has. Each text is hashed once.
  void ids(const char* name, std::vector<uint32_t>* ids);

  // Whether candidate |i|, alone at its address and not matched, has one of
  // the |count| |names|: marks it matched then. While names are compared
  // directly.
  bool match_alone(uint32_t i, const char* const* names, size_t count) {
    for (size_t n = 0; n < count; ++n) {
      if (compare(i, names[n]) == 0 ||
          (underscored_ && names[n][0] == '_' && compare(i, names[n] + 1) == 0)) {
        matched_[i / 64] |= uint64_t{1} << (i % 64);
        return true;
      }
    }
    return false;
  }

  // Calls |found(i)| for each candidate i of [first, last), those at one
  // address, that is not matched and that one of the |count| |names|
  // (NUL-ended texts), or one of the |count| |ids|, names, and marks it
  // matched. Those of one name are matched together.
  template <typename Found>
  void match_names(uint32_t first, uint32_t last, const char* const* names, size_t count,
                   Found found) {
    for (size_t n = 0; n < count; ++n) {
      match_run(first_named(first, last, names[n]), last, names[n], found);
      if (underscored_ && names[n][0] == '_') {
        match_run(first_named(first, last, names[n] + 1), last, names[n] + 1, found);
      }
    }
  }
  template <typename Found>
  void match_ids(uint32_t first, uint32_t last, const uint32_t* ids, size_t count, Found found) {
    const uint64_t address = candidates_[first].address;
    for (size_t n = 0; n < count; ++n) {
      if (const uint64_t* at = runs_.find(address << 32 | ids[n])) {
        match_run(static_cast<uint32_t>(*at), last, text_ + candidates_[ids[n]].name, found);
      }
    }
  }

 private:
  static constexpr uint32_t kNoName = UINT32_MAX;

  bool matched(uint32_t i) const { return (matched_[i / 64] >> (i % 64) & 1) != 0; }
  // The first candidate of [first, last) at |address| or above.
  uint32_t below(uint32_t first, uint32_t last, uint64_t address) const {
    while (first < last) {
      const uint32_t mid = first + (last - first) / 2;
      if (candidates_[mid].address < address) {
        first = mid + 1;
      } else {
        last = mid;
      }
    }
    return first;
  }
  // Matches the candidates of |name| from |i|, the first of them, up to
  // |last|, unless they are matched.
  template <typename Found>
  void match_run(uint32_t i, uint32_t last, const char* name, Found found) {
    if (i == last || matched(i)) return;
    do {
      matched_[i / 64] |= uint64_t{1} << (i % 64);
      found(i);
    } while (++i != last && compare(i, name) == 0);
  }
  // Candidate |i|'s listed name against |name|, as strcmp(). Its bytes are
  // taken from the budget for direct comparisons, but where it is a first
  // match: a candidate matches once.
  int compare(uint32_t i, const char* name) {
    const char* const listed = text_ + candidates_[i].name;
    const int order = std::strcmp(listed, name);
    if (order != 0 || matched(i)) budget_ -= std::min<uint64_t>(budget_, std::strlen(listed) + 1);
    return order;
  }
  // The first candidate of [first, last) whose listed name is |name|;
  // |last| for none.
  uint32_t first_named(uint32_t first, uint32_t last, const char* name);
  // The id of a listed name: its first candidate, or, when none has it,
  // kNoName, or |candidate| after it is made that name's.
  uint32_t id_of(const char* name, uint32_t candidate);
  void start_hashing();

  const MemberCandidate* const candidates_;
  const uint32_t count_;
  const char* const text_;
  const bool underscored_;
  const uint64_t seed_;
  uint64_t budget_;  // bytes left to compare directly
  std::vector<uint64_t> matched_;
  std::vector<uint32_t> starts_;  // by range of addresses: its first candidate; empty: none
  uint32_t lowest_ = 0;
  unsigned shift_ = 0;                   // an address's range is (address - lowest_) >> shift_
  uint64_t crowd_address_ = UINT64_MAX;  // of more than 8 candidates, found last
  uint32_t crowd_[2] = {};
  // With hashes: the listed names' ids by hash (hash / 2, and the next
  // numbers where hashes collide), the first candidate of each name at
  // each address (address << 32 | id), and the ids of the names met, by
  // their places (listed id + 1 << 32 | symbol id + 1).
  bool hashed_ = false;
  OffsetMap names_;
  OffsetMap runs_;
  OffsetMap ids_by_place_;
};

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_DWARF_CANDIDATES_H_
