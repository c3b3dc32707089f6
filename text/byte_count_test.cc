#include "text/byte_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "tests/testutil.h"

namespace varloom {
namespace {

size_t plain_count(const std::string& text, char c) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), c));
}

// The counts against a plain count, from an allocation of exactly the
// text's size: texts of every length around the blocks and words, of one
// byte value only (every lane at its most), and past 255 blocks, where the
// lanes are summed and start again.
TEST(CountByteTest, AgreesWithThePlainCount) {
  std::mt19937 random(6);
  std::vector<std::string> texts;
  for (size_t n = 0; n <= 70; ++n) {
    std::string text(n, ' ');
    for (char& ch : text) ch = "\n\r\x1a a\x80\xff"[random() % 7];
    texts.push_back(text);
  }
  for (size_t n : {16 * 255 - 1, 16 * 255, 16 * 255 + 1, 16 * 510 + 7, 100000}) {
    texts.emplace_back(n, '\n');
    std::string mixed(n, 'x');
    for (char& ch : mixed) ch = random() % 3 == 0 ? '\n' : static_cast<char>(random());
    texts.push_back(mixed);
  }
  for (const std::string& text : texts) {
    const auto copy = test::exact_copy(text);
    const std::string_view view(copy.get(), text.size());
    for (char c : {'\n', '\0', '\xff', 'x'}) {
      EXPECT_EQ(plain_count(text, c), count_byte(view, c))
          << "text of " << text.size() << " bytes, byte " << int{static_cast<unsigned char>(c)};
    }
  }
}

}  // namespace
}  // namespace varloom
