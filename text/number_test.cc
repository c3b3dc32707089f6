#include "text/number.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "tests/testutil.h"

namespace varloom {
namespace {

struct Row {
  std::string text;
  int base;
  uint32_t value;
};

// Texts and the values they read as, in base 16 or 10.
const Row kRows[] = {
    // Plain digits, either case.
    {"0000fe00", 16, 0xFE00},
    {"0000FE00", 16, 0xFE00},
    {"ffffffff", 16, 0xFFFFFFFF},
    {"00000000", 16, 0},
    {"89abcdef", 16, 0x89ABCDEF},
    {"ABCDEF01", 16, 0xABCDEF01},
    {"aBcDeF90", 16, 0xABCDEF90},
    // Eight bytes just outside the digits and letters.
    {"0000fe0g", 16, 0xFE0},
    {"0000fe0G", 16, 0xFE0},
    {"0000fe0:", 16, 0xFE0},
    {"0000fe0/", 16, 0xFE0},
    {"0000fe0@", 16, 0xFE0},
    {"0000fe0`", 16, 0xFE0},
    {"0000fe0\xb0", 16, 0xFE0},
    {"0000fe0\xe1", 16, 0xFE0},
    {"/0000000", 16, 0},
    {"1234", 10, 1234},
    {"1b", 10, 1},
    {"  1b", 16, 0x1B},
    // Leading white space of every kind, then stop at the first other byte.
    {" \t\n\v\f\r12", 16, 0x12},
    {"   0x1f ", 16, 0x1F},
    {"12g4", 16, 0x12},
    {"12\n", 16, 0x12},
    {"000A", 10, 0},
    {"0010", 10, 10},
    // Signs and prefixes; nothing may stand between them.
    {"+7", 16, 7},
    {"-1", 16, 0xFFFFFFFF},
    {"-0001", 10, 0xFFFFFFFF},
    {"-10", 16, 0xFFFFFFF0},
    {"0x10", 16, 0x10},
    {"0X10", 16, 0x10},
    {"-0x10", 16, 0xFFFFFFF0},
    {"+ 5", 16, 0},
    {"0x 5", 16, 0},
    {"0x", 16, 0},
    {"0xg", 16, 0},
    {"0x10", 10, 0},
    {"x10", 16, 0},
    // No digit at all.
    {"", 16, 0},
    {"   ", 16, 0},
    {"-", 16, 0},
    {"zz", 16, 0},
    // Saturation above FFFFFFFF, with or without a sign.
    {"100000000", 16, 0xFFFFFFFF},
    {"0000000100000000", 16, 0xFFFFFFFF},
    {"00000000ffffffff", 16, 0xFFFFFFFF},
    {"-100000000", 16, 0xFFFFFFFF},
    {"-ffffffff", 16, 1},
    {"4294967295", 10, 0xFFFFFFFF},
    {"4294967296", 10, 0xFFFFFFFF},
    {"99999999999999999999999", 10, 0xFFFFFFFF},
    {std::string("12\0"
                 "3",
                 4),
     16, 0x12},
    {std::string("\0"
                 "12",
                 3),
     16, 0},
    {std::string("+1\0"
                 "2",
                 4),
     10, 1},
    {"fffffffe", 16, 0xFFFFFFFE},
    {"-fffffffe", 16, 2},
    {"4294967294", 10, 0xFFFFFFFE},
    {"-4294967295", 10, 1},
};

TEST(ReadUnsignedTest, Table) {
  for (const Row& row : kRows) {
    EXPECT_EQ(row.value, read_unsigned(row.text, row.base))
        << "input \"" << row.text << "\" base " << row.base;
  }
}

// Every byte value between two digits, against the digits written out: a
// digit of the base continues the number, any other byte ends it.
TEST(ReadUnsignedTest, EveryByteValueBetweenDigits) {
  const std::string digits = "0123456789abcdef";
  for (unsigned base : {16u, 10u}) {
    for (int byte = 0; byte < 256; ++byte) {
      const char c = static_cast<char>(byte);
      const size_t at = digits.find(static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c));
      const bool digit = byte != 0 && at != std::string::npos && at < base;
      const uint32_t want = digit ? (base + static_cast<uint32_t>(at)) * base + 1 : 1;
      const std::string text = std::string("1") + c + "1";
      EXPECT_EQ(want, read_unsigned(text, static_cast<int>(base)))
          << "byte " << byte << " base " << base;
      UnsignedReader reader(static_cast<int>(base));
      reader.feed(text);
      EXPECT_EQ(want, reader.value()) << "byte " << byte << " base " << base << " in parts";
    }
  }
}

// The column readers against digit_value: every byte value at every
// position of words of digits and letters of both cases, after every number
// of blanks.
TEST(ColumnReadersTest, AgreeWithThePlainRule) {
  const auto plain = [](const std::string& text, uint32_t* value) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == text.size()) return false;
    *value = 0;
    for (; i < text.size(); ++i) {
      const unsigned d = number_internal::digit_value(text[i]);
      if (d >= 16) return false;
      *value = *value << 4 | d;
    }
    return true;
  };
  // Every form of the eight digits that this machine can run.
  using Form = bool (*)(const char*, uint32_t*);
  const Form forms[] = {
#if VARLOOM_SSE2
    number_internal::read_eight_hex_digits_sse2,
#endif
    number_internal::read_eight_hex_digits_word,
    number_internal::read_eight_hex_digits,
  };
  for (const std::string base : {"01234567", "89abcdef", "ABCDEF09", "    1b2c", "   fFaA9"}) {
    for (size_t at = 0; at < 8; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string text = base;
        text[at] = static_cast<char>(byte);
        uint32_t want = 0;
        uint32_t got = 0;
        const bool eight_digits = text.find(' ') == std::string::npos && plain(text, &want);
        for (const Form form : forms) {
          ASSERT_EQ(eight_digits, form(text.data(), &got))
              << "byte " << byte << " at " << at << " of " << base;
          if (eight_digits) {
            ASSERT_EQ(want, got) << "input \"" << text << "\"";
          }
        }
        const std::string four = text.substr(4);
        const bool ok = plain(four, &want);
        ASSERT_EQ(ok, number_internal::read_blanks_and_hex_digits(four.data(), &got))
            << "input \"" << four << "\"";
        if (ok) {
          ASSERT_EQ(want, got) << "input \"" << four << "\"";
        }
      }
    }
  }
}

// eight_lower_hex_digits against the plain rule: every byte value at every
// position of eight digits and lower-case letters.
TEST(ColumnReadersTest, LowerHexDigitsAgreeWithThePlainRule) {
  const auto plain = [](const std::string& text) {
    for (const char c : text) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
  };
  for (const std::string base : {"01234567", "89abcdef", "fedcba98"}) {
    for (size_t at = 0; at < 8; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string text = base;
        text[at] = static_cast<char>(byte);
        const auto copy = test::exact_copy(text);
        ASSERT_EQ(plain(text), eight_lower_hex_digits(copy.get()))
            << "byte " << byte << " at " << at << " of " << base;
      }
    }
  }
}

// The reader in parts gives the same values, fed whole or a byte at a time.
TEST(UnsignedReaderTest, Table) {
  for (const Row& row : kRows) {
    UnsignedReader whole(row.base);
    whole.feed(row.text);
    EXPECT_EQ(row.value, whole.value()) << "input \"" << row.text << "\" base " << row.base;
    UnsignedReader bytes(row.base);
    for (size_t i = 0; i < row.text.size() && bytes.feed(row.text.substr(i, 1)); ++i) {
    }
    EXPECT_EQ(row.value, bytes.value()) << "input \"" << row.text << "\" base " << row.base;
  }
}

// The inline paths for map-file columns must agree with the general reading
// on every text, of the widths those columns have and others.
TEST(ReadUnsignedTest, FastPathsAgreeWithGeneralReading) {
  std::mt19937 random(11);
  const std::string alphabet = "  09afAFgG+-xX\t:/@`\x80";
  for (int round = 0; round < 200000; ++round) {
    std::string text(random() % 11, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    for (int base : {16, 10}) {
      EXPECT_EQ(number_internal::read_unsigned_general(text, static_cast<unsigned>(base)),
                read_unsigned(text, base))
          << "input \"" << text << "\" base " << base;
    }
  }
}

TEST(ReadUnsignedTest, StopsAtTheEndOfTheView) {
  // The bytes after the view are digits, blanks and prefixes; none may be
  // read. Each view is read in place, and copied to an allocation of its
  // size, so that the sanitizers see any read past its end.
  for (const std::string text : {"12345678 9 -12345 \t 7", "0x1 -0x 0X0x +0xf 0x"}) {
    for (size_t size = 0; size <= text.size(); ++size) {
      const std::string whole = text.substr(0, size);
      for (size_t from = 0; from <= size; ++from) {
        const std::string_view view = std::string_view(text).substr(from, size - from);
        const std::unique_ptr<char[]> copy(new char[view.size()]);
        std::memcpy(copy.get(), view.data(), view.size());
        const std::string_view exact(copy.get(), view.size());
        for (unsigned base : {16u, 10u}) {
          const uint32_t expected =
              number_internal::read_unsigned_general(whole.substr(from), base);
          for (const std::string_view v : {view, exact}) {
            EXPECT_EQ(expected, read_unsigned(v, static_cast<int>(base)))
                << "view \"" << view << "\" base " << base;
            EXPECT_EQ(expected, number_internal::read_unsigned_general(v, base))
                << "view \"" << view << "\" base " << base;
          }
        }
      }
    }
  }
}

// Whether the plain reading takes a digit: after white space and a sign,
// a digit of the base (the 0 of "0x" is one).
bool plain_has_digits(const std::string& text, unsigned base) {
  size_t i = 0;
  while (i < text.size() && number_internal::is_space(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  return i < text.size() && number_internal::digit_value(text[i]) < base;
}

// The reader fed in parts, split at every position (and in two splits),
// gives the value of the whole text read at once.
TEST(UnsignedReaderTest, PartsAgreeWithTheWholeText) {
  std::mt19937 random(13);
  const std::string alphabet = "  09afAFgG+-xX\t\n\r:\x80";
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 14, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    if (round % 10 == 0) text.insert(0, "0x" + std::string(random() % 12, 'f'));
    for (unsigned base : {16u, 10u}) {
      const uint32_t expected = number_internal::read_unsigned_general(text, base);
      for (size_t a = 0; a <= text.size(); ++a) {
        const size_t b = a + (text.size() - a) / 2;
        UnsignedReader reader(static_cast<int>(base));
        if (reader.feed(text.substr(0, a)) && reader.feed(text.substr(a, b - a))) {
          reader.feed(text.substr(b));
        }
        ASSERT_EQ(expected, reader.value())
            << "input \"" << text << "\" base " << base << " split at " << a << ", " << b;
        ASSERT_EQ(plain_has_digits(text, base), reader.has_digits())
            << "input \"" << text << "\" base " << base;
      }
    }
  }
}

TEST(UnsignedReaderTest, StopsAtTheNumbersEnd) {
  UnsignedReader reader(16);
  EXPECT_TRUE(reader.feed("  0x1"));
  EXPECT_TRUE(reader.feed("f"));
  EXPECT_FALSE(reader.feed("\nS:2"));
  EXPECT_EQ(0x1Fu, reader.value());
  UnsignedReader past(10);
  EXPECT_FALSE(past.feed("99999999999"));  // past FFFFFFFF: nothing more can change it
  EXPECT_EQ(0xFFFFFFFFu, past.value());
}

}  // namespace
}  // namespace varloom
