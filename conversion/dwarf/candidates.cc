#include "conversion/dwarf/candidates.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "conversion/address_order.h"
#include "text/hash.h"

namespace varloom {

void sort_candidates(std::vector<MemberCandidate>* candidates, const CandidateNames& names) {
  const char* const text = names.text;
  sort_by_address(
      candidates, [](const MemberCandidate& c) { return c.address; },
      [text](const MemberCandidate& a, const MemberCandidate& b) {
        const int order = std::strcmp(text + a.name, text + b.name);
        return order != 0 ? order < 0 : a.size < b.size;
      });
}

// The candidates are found by a binary search on their addresses, narrowed
// by a table of the first candidate in each of about n equal ranges of
// addresses: a few candidates are met where addresses are spread out, and
// no more than the whole search where they crowd.
Candidates::Candidates(const std::vector<MemberCandidate>& candidates, const CandidateNames& names,
                       uint64_t budget, bool plain)
    : candidates_(candidates.data()),
      count_(static_cast<uint32_t>(candidates.size())),
      text_(names.text),
      underscored_(names.underscored),
      seed_(names.seed),
      budget_(plain ? 0 : budget) {
  const size_t n = candidates.size();
  if (n > UINT32_MAX - 1) throw std::bad_alloc();  // more than an index can number
  matched_.assign((n + 63) / 64, 0);
  for (size_t first = 0, last = 0; first < n; first = last) {
    last = first + 1;
    while (last < n && candidates[last].address == candidates[first].address) ++last;
    if (last - first > kCrowded) {
      crowds_.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(last - first),
                         static_cast<uint32_t>(last - first)});
    }
  }
  if (plain || n == 0) return;
  lowest_ = candidates.front().address;
  const uint64_t span = uint64_t{candidates.back().address} - lowest_;
  uint64_t count = 1;
  while (count < n) count <<= 1;
  while ((span >> shift_) >= count) ++shift_;
  starts_.resize(static_cast<size_t>(span >> shift_) + 2);
  size_t i = 0;
  for (size_t k = 0; k < starts_.size(); ++k) {
    while (i < n && (uint64_t{candidates[i].address - lowest_} >> shift_) < k) ++i;
    starts_[k] = static_cast<uint32_t>(i);
  }
}

bool Candidates::find_among(uint32_t address, uint32_t* first, uint32_t* last) const {
  const MemberCandidate* const c = candidates_;
  uint32_t lo = 0;
  uint32_t hi = count_;
  if (!starts_.empty()) {
    if (address < lowest_) return false;
    const uint64_t k = uint64_t{address - lowest_} >> shift_;
    if (k >= starts_.size() - 1) return false;
    lo = starts_[k];
    hi = starts_[k + 1];
  }
  while (lo < hi) {  // the first at |address| or above
    const uint32_t mid = lo + (hi - lo) / 2;
    if (c[mid].address < address) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == count_ || c[lo].address != address) return false;
  *first = lo;
  hi = lo + 1;
  while (hi != count_ && c[hi].address == address && hi - lo <= kCrowded) ++hi;
  if (hi - lo > kCrowded) {
    uint32_t top = count_;
    while (hi < top) {  // the first above |address|
      const uint32_t mid = hi + (top - hi) / 2;
      if (c[mid].address == address) {
        hi = mid + 1;
      } else {
        top = mid;
      }
    }
  }
  *last = hi;
  if (hi - lo > kCrowded) return crowds_[crowd_of(lo)].unmatched != 0;
  for (uint32_t i = lo; i != hi; ++i) {
    if (!matched(i)) return true;
  }
  return false;
}

size_t Candidates::crowd_of(uint32_t first) const {
  return static_cast<size_t>(
      std::lower_bound(crowds_.begin(), crowds_.end(), first,
                       [](const Crowd& c, uint32_t f) { return c.first < f; }) -
      crowds_.begin());
}

uint32_t Candidates::find_in_crowd(uint32_t first, uint32_t last, const char* name) {
  uint32_t lo = first;
  uint32_t hi = last;
  while (lo < hi) {  // the first whose name is not below |name|
    const uint32_t mid = lo + (hi - lo) / 2;
    charge(std::strlen(text_ + candidates_[mid].name));
    if (std::strcmp(text_ + candidates_[mid].name, name) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo != last && std::strcmp(text_ + candidates_[lo].name, name) == 0 ? lo : kNoName;
}

void Candidates::start_hashing() {
  hashed_ = true;
  const TextHash hash(seed_);
  listed_ids_.resize(count_);
  lengths_.resize(count_);
  size_t slots = 16;
  while (slots < 2 * size_t{count_}) slots *= 2;
  names_.assign(slots, Named{0, 0});
  OffsetMap by_name;  // a listed name's place in the text -> its id
  for (uint32_t i = 0; i < count_; ++i) {
    const uint32_t at = candidates_[i].name;
    if (const uint64_t* known = by_name.find(at)) {
      listed_ids_[i] = static_cast<uint32_t>(*known);
      lengths_[i] = lengths_[listed_ids_[i]];
      continue;
    }
    lengths_[i] = static_cast<uint32_t>(std::strlen(text_ + at));
    const uint64_t h = hash(std::string_view(text_ + at, lengths_[i]));
    uint32_t id = id_of(text_ + at, lengths_[i]);
    if (id == kNoName) {
      id = i;
      size_t slot = h & (slots - 1);
      while (names_[slot].candidate != 0) slot = (slot + 1) & (slots - 1);
      names_[slot] = {h, i + 1};
    }
    listed_ids_[i] = id;
    by_name.add(at, id);
  }
  // A crowd's candidates of one name follow each other: the first of them.
  for (size_t k = 0; k < crowds_.size(); ++k) {
    const uint32_t first = crowds_[k].first;
    for (uint32_t i = first; i != first + crowds_[k].count; ++i) {
      if (i == first || listed_ids_[i] != listed_ids_[i - 1]) {
        crowd_names_.add(uint64_t{k} << 32 | listed_ids_[i], i);
      }
    }
  }
}

uint32_t Candidates::id_of(const char* text, size_t length) const {
  const uint64_t h = TextHash(seed_)(std::string_view(text, length));
  for (size_t slot = h & (names_.size() - 1);; slot = (slot + 1) & (names_.size() - 1)) {
    const Named& n = names_[slot];
    if (n.candidate == 0) return kNoName;
    const uint32_t c = n.candidate - 1;
    if (n.hash == h && lengths_[c] == length &&
        std::memcmp(text_ + candidates_[c].name, text, length) == 0) {
      return listed_ids_[c];
    }
  }
}

void Candidates::ids(const char* name, std::vector<uint32_t>* ids) {
  const auto place = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(name));
  uint64_t both;
  if (const uint64_t* known = ids_by_place_.find(place)) {
    both = *known;
  } else {
    const size_t length = std::strlen(name);
    const uint32_t listed = id_of(name, length);
    const uint32_t symbol = underscored_ && name[0] == '_' ? id_of(name + 1, length - 1) : kNoName;
    both = uint64_t{listed + 1} << 32 | (symbol + 1);
    ids_by_place_.add(place, both);
  }
  if (both >> 32 != 0) ids->push_back(static_cast<uint32_t>((both >> 32) - 1));
  if ((both & 0xFFFFFFFF) != 0) ids->push_back(static_cast<uint32_t>((both & 0xFFFFFFFF) - 1));
}

}  // namespace varloom
