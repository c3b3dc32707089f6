// A sort by address in time linear in the items, for the long lists of an
// ELF file: its symbols and the candidates for members.
#ifndef VARLOOM_CONVERSION_ADDRESS_ORDER_H_
#define VARLOOM_CONVERSION_ADDRESS_ORDER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace varloom {

// Below this many items a comparison sort is quicker than the counting
// passes.
constexpr size_t kRadixSortFrom = 256;

// Sorts |*items| by |address_of|, then calls |sort_run(first, last)| for
// each run of more than one item at one address: by a stable radix sort
// of the 32-bit addresses in three passes of 11 bits (a pass whose digit
// every item shares is left out), in time linear in the items, from
// kRadixSortFrom items, and by std::sort below. From kRadixSortFrom, it
// takes a second buffer as large as the items; throws std::bad_alloc when
// there is no room.
template <typename T, typename AddressOf, typename SortRun>
void sort_by_address_runs(std::vector<T>* items, AddressOf address_of, SortRun sort_run) {
  const size_t n = items->size();
  if (n < kRadixSortFrom) {
    std::sort(items->begin(), items->end(),
              [&](const T& a, const T& b) { return address_of(a) < address_of(b); });
  } else {
    constexpr unsigned kBits = 11;
    constexpr uint32_t kDigits = uint32_t{1} << kBits;
    std::vector<T> other(n);
    std::vector<T>* from = items;
    std::vector<T>* to = &other;
    std::vector<size_t> place(kDigits);
    for (unsigned shift = 0; shift < 32; shift += kBits) {
      std::fill(place.begin(), place.end(), 0);
      for (const T& item : *from) ++place[address_of(item) >> shift & (kDigits - 1)];
      if (place[address_of(from->front()) >> shift & (kDigits - 1)] == n) continue;
      size_t start = 0;
      for (size_t& p : place) start += std::exchange(p, start);
      for (const T& item : *from) (*to)[place[address_of(item) >> shift & (kDigits - 1)]++] = item;
      std::swap(from, to);
    }
    if (from != items) items->swap(other);
  }
  for (auto first = items->begin(); first != items->end();) {
    const uint32_t address = address_of(*first);
    auto last = first + 1;
    while (last != items->end() && address_of(*last) == address) ++last;
    if (last - first > 1) sort_run(first, last);
    first = last;
  }
}

// Sorts |*items| by |address_of|, and the items of one address by |less|:
// plainly by std::sort below kRadixSortFrom items; above, as
// sort_by_address_runs() does, each run of one address by std::sort.
template <typename T, typename AddressOf, typename Less>
void sort_by_address(std::vector<T>* items, AddressOf address_of, Less less) {
  if (items->size() < kRadixSortFrom) {
    std::sort(items->begin(), items->end(), [&](const T& a, const T& b) {
      const uint32_t x = address_of(a);
      const uint32_t y = address_of(b);
      return x != y ? x < y : less(a, b);
    });
    return;
  }
  sort_by_address_runs(items, address_of,
                       [&](auto first, auto last) { std::sort(first, last, less); });
}

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_ADDRESS_ORDER_H_
