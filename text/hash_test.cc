#include "text/hash.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace varloom {
namespace {

// A copy of |text| in an allocation of exactly its size, so that a read past
// its end shows under the sanitizers.
std::unique_ptr<char[]> exact_copy(const std::string& text) {
  std::unique_ptr<char[]> copy(new char[text.size() + (text.empty() ? 1 : 0)]);
  if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
  return copy;
}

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

TEST(HashTextTest, EveryBitOfEveryByteChangesTheHash) {
  for (size_t n = 0; n <= 48; ++n) {
    const std::string text = text_of_length(n);
    const size_t hash = hash_text(text);
    // The same bytes elsewhere in memory, at every alignment.
    for (size_t shift = 1; shift < 16; ++shift) {
      const std::string moved = std::string(shift, '#') + text;
      EXPECT_EQ(hash, hash_text(std::string_view(moved).substr(shift))) << "length " << n;
    }
    for (size_t at = 0; at < n; ++at) {
      for (int bit = 0; bit < 8; ++bit) {
        std::string other = text;
        other[at] = static_cast<char>(other[at] ^ (1 << bit));
        const auto copy = exact_copy(other);
        EXPECT_NE(hash, hash_text(std::string_view(copy.get(), n)))
            << "length " << n << ", bit " << bit << " of byte " << at;
      }
    }
    // The length counts: a text and the same text with a NUL more.
    EXPECT_NE(hash, hash_text(std::string(text) + '\0')) << "length " << n;
  }
}

}  // namespace
}  // namespace varloom
