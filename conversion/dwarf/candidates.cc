#include "conversion/dwarf/candidates.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "conversion/address_order.h"
#include "text/hash.h"

namespace varloom {

namespace {

// The first 8 bytes of a NUL-ended name, the first the most significant and
// zeros past its end: keys in the order strcmp() gives those bytes.
uint64_t prefix_key(const char* name) {
  uint64_t key = 0;
  int i = 0;
  for (; i < 8 && name[i] != '\0'; ++i) key = key << 8 | static_cast<unsigned char>(name[i]);
  return i == 0 ? 0 : key << (8 * (8 - i));
}

}  // namespace

void sort_candidates_plainly(std::vector<MemberCandidate>* candidates,
                             const CandidateNames& names) {
  const char* const text = names.text;
  std::sort(candidates->begin(), candidates->end(),
            [text](const MemberCandidate& a, const MemberCandidate& b) {
              if (a.address != b.address) return a.address < b.address;
              const int order = std::strcmp(text + a.name, text + b.name);
              return order != 0 ? order < 0 : a.size < b.size;
            });
}

// By address in linear time, then the candidates of each address, which
// crafted files crowd by the thousand at one, by the keys of their names'
// first 8 bytes: the rest of a name is compared only where those are equal.
void sort_candidates(std::vector<MemberCandidate>* candidates, const CandidateNames& names) {
  const char* const text = names.text;
  const auto by_name = [text](const MemberCandidate& a, const MemberCandidate& b) {
    const int order = std::strcmp(text + a.name, text + b.name);
    return order != 0 ? order < 0 : a.size < b.size;
  };
  const auto before = [&](const MemberCandidate& a, const MemberCandidate& b) {
    return a.address != b.address ? a.address < b.address : by_name(a, b);
  };
  if (std::is_sorted(candidates->begin(), candidates->end(), before)) return;
  struct Keyed {
    uint64_t key;
    MemberCandidate candidate;
  };
  std::vector<Keyed> run;
  const auto by_keys = [&](std::vector<MemberCandidate>::iterator first,
                           std::vector<MemberCandidate>::iterator last) {
    run.clear();
    for (auto c = first; c != last; ++c) run.push_back({prefix_key(text + c->name), *c});
    std::sort(run.begin(), run.end(), [text](const Keyed& a, const Keyed& b) {
      if (a.key != b.key) return a.key < b.key;
      if ((a.key & 0xFF) != 0) {  // both go on past their first 8 bytes
        const int order = std::strcmp(text + a.candidate.name + 8, text + b.candidate.name + 8);
        if (order != 0) return order < 0;
      }
      return a.candidate.size < b.candidate.size;
    });
    for (const Keyed& k : run) *first++ = k.candidate;
  };
  sort_by_address_runs(
      candidates, [](const MemberCandidate& c) { return c.address; }, by_keys);
}

// The candidates are found by a binary search on their addresses, narrowed
// by a table of the first candidate in each of about n / 8 equal ranges of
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
  if (plain || n == 0) return;
  lowest_ = candidates.front().address;
  const uint64_t span = uint64_t{candidates.back().address} - lowest_;
  while ((span >> shift_) >= n / 8 + 1) ++shift_;
  starts_.resize(static_cast<size_t>(span >> shift_) + 2);
  size_t i = 0;
  for (size_t k = 0; k < starts_.size(); ++k) {
    while (i < n && (uint64_t{candidates[i].address - lowest_} >> shift_) < k) ++i;
    starts_[k] = static_cast<uint32_t>(i);
  }
}

uint32_t Candidates::first_named(uint32_t first, uint32_t last, const char* name) {
  uint32_t lo = first;
  uint32_t hi = last;
  int at_hi = 1;  // the order of hi's name, once hi < last
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const int order = compare(mid, name);
    if (order < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
      at_hi = order;
    }
  }
  return at_hi == 0 ? lo : last;
}

uint32_t Candidates::id_of(const char* name, uint32_t candidate) {
  const size_t length = std::strlen(name);
  for (uint64_t key = TextHash(seed_)(std::string_view(name, length)) >> 1;; ++key) {
    const uint64_t* known = names_.find(key);
    if (!known) {
      if (candidate != kNoName) names_.add(key, candidate);
      return candidate;
    }
    const char* const listed = text_ + candidates_[*known].name;
    if (std::strncmp(listed, name, length) == 0 && listed[length] == '\0') {
      return static_cast<uint32_t>(*known);
    }
  }
}

void Candidates::start_hashing() {
  hashed_ = true;
  uint32_t id = kNoName;
  for (uint32_t i = 0; i < count_; ++i) {
    const uint32_t previous = id;
    id = id_of(text_ + candidates_[i].name, i);
    if (i == 0 || candidates_[i].address != candidates_[i - 1].address || id != previous) {
      runs_.add(uint64_t{candidates_[i].address} << 32 | id, i);
    }
  }
}

void Candidates::ids(const char* name, std::vector<uint32_t>* ids) {
  const auto place = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(name));
  uint64_t both;
  if (const uint64_t* known = ids_by_place_.find(place)) {
    both = *known;
  } else {
    const uint32_t listed = id_of(name, kNoName) + 1;
    const uint32_t symbol = underscored_ && name[0] == '_' ? id_of(name + 1, kNoName) + 1 : 0;
    both = uint64_t{listed} << 32 | symbol;
    ids_by_place_.add(place, both);
  }
  if (both >> 32 != 0) ids->push_back(static_cast<uint32_t>((both >> 32) - 1));
  if ((both & 0xFFFFFFFF) != 0) ids->push_back(static_cast<uint32_t>((both & 0xFFFFFFFF) - 1));
}

}  // namespace varloom
