#include "text/hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/testutil.h"

namespace varloom {
namespace {

using test::exact_copy;

std::string text_of_length(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

TEST(EqualTextTest, AgreesWithThePlainCompareAtEveryLengthAndPosition) {
  for (size_t n = 0; n <= 48; ++n) {
    const std::string a = text_of_length(n);
    const auto a_copy = exact_copy(a);
    const std::string_view a_view(a_copy.get(), n);
    {
      const auto b_copy = exact_copy(a);
      EXPECT_TRUE(equal_text(a_view, std::string_view(b_copy.get(), n))) << "length " << n;
    }
    for (size_t at = 0; at < n; ++at) {
      for (unsigned char flip : {0x01, 0x80}) {
        std::string b = a;
        b[at] = static_cast<char>(b[at] ^ flip);
        const auto b_copy = exact_copy(b);
        EXPECT_FALSE(equal_text(a_view, std::string_view(b_copy.get(), n)))
            << "length " << n << ", differing at " << at << " by " << int{flip};
      }
    }
    // A prefix, and a text one byte longer, are not equal.
    if (n > 0) {
      EXPECT_FALSE(equal_text(a_view, std::string_view(a_copy.get(), n - 1))) << "length " << n;
      EXPECT_FALSE(equal_text(std::string_view(a_copy.get(), n - 1), a_view)) << "length " << n;
    }
  }
}

TEST(TextHashTest, EveryBitOfEveryByteChangesTheHash) {
  for (uint64_t seed : {uint64_t{0}, uint64_t{1}, uint64_t{0x9E3779B97F4A7C15}}) {
    const TextHash hash(seed);
    for (size_t n = 0; n <= 48; ++n) {
      const std::string text = text_of_length(n);
      const size_t value = hash(text);
      // The same bytes elsewhere in memory, at every alignment.
      for (size_t shift = 1; shift < 16; ++shift) {
        const std::string moved = std::string(shift, '#') + text;
        EXPECT_EQ(value, hash(std::string_view(moved).substr(shift))) << "length " << n;
      }
      for (size_t at = 0; at < n; ++at) {
        for (int bit = 0; bit < 8; ++bit) {
          std::string other = text;
          other[at] = static_cast<char>(other[at] ^ (1 << bit));
          const auto copy = exact_copy(other);
          EXPECT_NE(value, hash(std::string_view(copy.get(), n)))
              << "seed " << seed << ", length " << n << ", bit " << bit << " of byte " << at;
        }
      }
      // The length counts: a text and the same text with a NUL more.
      EXPECT_NE(value, hash(std::string(text) + '\0')) << "length " << n;
    }
  }
}

TEST(TextHashTest, TheSeedChangesEveryHash) {
  const TextHash a(1);
  const TextHash b(2);
  const TextHash a_again(1);
  for (size_t n = 0; n <= 40; ++n) {
    const std::string text = text_of_length(n);
    EXPECT_EQ(a(text), a_again(text)) << "length " << n;
    EXPECT_NE(a(text), b(text)) << "length " << n;
  }
}

// The hashes of a text's prefixes, each from the blocks folded for the one
// before, are the text hash's own: at every length up to several blocks,
// asked for one by one or skipping lengths, under several seeds.
TEST(TextHashTest, PrefixesAgreeWithTheWholeHash) {
  std::mt19937 random(4);
  for (uint64_t seed : {uint64_t{1}, uint64_t{2}, ~uint64_t{0}}) {
    const TextHash hash(seed);
    for (size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 100}) {
      std::string text(n, ' ');
      for (char& c : text) c = static_cast<char>(random());
      const auto copy = exact_copy(text);
      const std::string_view view(copy.get(), n);
      for (size_t step : {1, 3, 16, 17}) {
        TextHash::Prefixes prefixes(hash, view);
        for (size_t length = step == 1 ? 0 : random() % step; length <= n; length += step) {
          ASSERT_EQ(hash(view.substr(0, length)), prefixes(length))
              << "seed " << seed << ", text of " << n << ", prefix of " << length << ", step "
              << step;
        }
      }
      // The same length twice.
      TextHash::Prefixes twice(hash, view);
      EXPECT_EQ(twice(n), twice(n)) << "text of " << n;
      EXPECT_EQ(hash(view), twice(n)) << "text of " << n;
    }
  }
}

// The fullest of |buckets| buckets (the low bits of the hash) that |keys|
// fill under |seed|.
size_t fullest_bucket(const std::vector<std::string>& keys, uint64_t seed, size_t buckets) {
  const TextHash hash(seed);
  std::vector<size_t> count(buckets);
  for (const std::string& key : keys) ++count[hash(key) & (buckets - 1)];
  return *std::max_element(count.begin(), count.end());
}

// Families of keys that a weak hash sends to one bucket whatever its seed:
// keys that differ only in the top bit of one word and the bit that a
// rotation by half a word brings it to in the next (which cancel under a
// multiply and rotate), and keys that differ only in the top byte of each
// word. Under every seed they spread like random keys: 4,096 keys in 1,024
// buckets leave none with more than a few times the mean of 4.
TEST(TextHashTest, CraftedFamiliesSpreadUnderEverySeed) {
  // The 64-bit form flips bytes 8w+7 and 8w+11, the 32-bit one 4w+3 and 4w+5.
  std::vector<std::string> cancelling[2];
  for (uint32_t bits = 0; bits < 4096; ++bits) {
    for (int form = 0; form < 2; ++form) {
      std::string key(size_t{13} * 8, 'k');
      for (size_t word = 0; word < 12; ++word) {
        if ((bits >> word) & 1) {
          for (size_t at : form == 0 ? std::vector<size_t>{8 * word + 7, 8 * word + 11}
                                     : std::vector<size_t>{4 * word + 3, 4 * word + 5}) {
            key[at] = static_cast<char>(key[at] ^ 0x80);
          }
        }
      }
      cancelling[form].push_back(key);
    }
  }
  std::vector<std::string> top_bytes;
  std::mt19937 random(9);
  for (int i = 0; i < 4096; ++i) {
    std::string key(24, 'a');
    for (size_t at : {7, 15, 23}) key[at] = static_cast<char>(random());
    top_bytes.push_back(key);
  }
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    EXPECT_LT(fullest_bucket(cancelling[0], seed, 1024), 20u) << "seed " << seed;
    EXPECT_LT(fullest_bucket(cancelling[1], seed, 1024), 20u) << "seed " << seed;
    EXPECT_LT(fullest_bucket(top_bytes, seed, 1024), 20u) << "seed " << seed;
  }
}

}  // namespace
}  // namespace varloom
