#include "conversion/address_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace varloom {
namespace {

struct Item {
  uint32_t address;
  uint32_t name;
  uint32_t id;  // which one it was, to see that none is lost or doubled
};

std::vector<Item> sorted_plainly(std::vector<Item> items) {
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return std::tie(a.address, a.name, a.id) < std::tie(b.address, b.name, b.id);
  });
  return items;
}

// Random items whose addresses are drawn as |draw| says.
template <typename Draw>
std::vector<Item> random_items(size_t n, uint32_t seed, Draw draw) {
  std::mt19937 random(seed);
  std::vector<Item> items(n);
  for (uint32_t i = 0; i < n; ++i)
    items[i] = {draw(random), static_cast<uint32_t>(random() % 5), i};
  return items;
}

// Against std::sort, for counts on both sides of where the counting passes
// start and addresses that differ in every digit, in one digit only, or
// crowd onto a few values.
TEST(AddressOrderTest, SortsAsAComparisonSortDoes) {
  const auto by_address = [](const Item& item) { return item.address; };
  const auto by_name_and_id = [](const Item& a, const Item& b) {
    return std::tie(a.name, a.id) < std::tie(b.name, b.id);
  };
  struct Kind {
    const char* what;
    uint32_t (*draw)(std::mt19937&);
  };
  const Kind kinds[] = {
      {"any address", [](std::mt19937& r) { return static_cast<uint32_t>(r()); }},
      {"one low digit",
       [](std::mt19937& r) { return static_cast<uint32_t>(0x20000000u + (r() & 0x7ffu)); }},
      {"one high digit",
       [](std::mt19937& r) { return static_cast<uint32_t>((r() & 0x3ffu) << 22 | 0x1234u); }},
      {"middle and top bits",
       [](std::mt19937& r) { return static_cast<uint32_t>(r() & 0xffc00000u) | 0x400000u; }},
      {"eight addresses",
       [](std::mt19937& r) { return static_cast<uint32_t>(0xfffffff8u + (r() & 7u)); }},
      {"one address", [](std::mt19937&) { return 0x1000u; }},
  };
  for (const Kind& kind : kinds) {
    for (size_t n : {size_t{0}, size_t{1}, kRadixSortFrom - 1, kRadixSortFrom, kRadixSortFrom + 1,
                     size_t{5000}}) {
      for (uint32_t seed = 1; seed <= 3; ++seed) {
        std::vector<Item> items = random_items(n, seed, kind.draw);
        const std::vector<Item> expected = sorted_plainly(items);
        sort_by_address(&items, by_address, by_name_and_id);
        ASSERT_EQ(items.size(), expected.size());
        for (size_t i = 0; i < items.size(); ++i) {
          ASSERT_EQ(std::tie(items[i].address, items[i].name, items[i].id),
                    std::tie(expected[i].address, expected[i].name, expected[i].id))
              << kind.what << ", " << n << " items, seed " << seed << ", item " << i;
        }
      }
    }
  }
}

// Items of one address that |less| does not order keep no promise of
// order, but none is lost: the sort of the addresses is stable and each run
// is sorted whole.
TEST(AddressOrderTest, RunsOfOneAddressAreSortedByTheirOwnOrder) {
  std::vector<Item> items;
  for (uint32_t i = 0; i < 3000; ++i) items.push_back({3000 - i / 3, 2 - i % 3, i});
  sort_by_address(
      &items, [](const Item& item) { return item.address; },
      [](const Item& a, const Item& b) { return a.name < b.name; });
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].address, 2001 + i / 3) << "item " << i;
    EXPECT_EQ(items[i].name, i % 3) << "item " << i;
  }
}

}  // namespace
}  // namespace varloom
