#include "conversion/variable_list.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tests/testutil.h"

namespace varloom {
namespace {

std::string list_of(const std::string& name, uint32_t address, int type_code) {
  test::StringSink sink;
  VariableList list(&sink);
  list.add(address, name, type_code);
  EXPECT_TRUE(list.finish());
  return sink.text;
}

TEST(VariableListTest, Lines) {
  struct Row {
    std::string name;  // as handed over: the name line without blanks and first byte
    uint32_t address;
    int type_code;
    std::string line;
  } rows[] = {
      {"counter\n", 0xFE00, 2, "0000fe00,counter(2),0\r\n"},
      {"counter", 0xFE00, 2, "0000fe00,counter(2),0\r\n"},
      {"\n", 0xFE00, 2, "0000fe00,(2),0\r\n"},
      {"", 0, 0, "00000000,(0),0\r\n"},
      {"my var  \n", 0xFFFFFFFF, 6, "ffffffff,my var  (6),0\r\n"},
      {"counter\t; comment\n", 0xABCDEF01, -3, "abcdef01,counter(-3),0\r\n"},
      {"a,\"b\"\n", 1, 79, "00000001,a,\"b\"(79),0\r\n"},
      {"ab\x7f"
       "c\n",
       1, -176,
       "00000001,ab\x7f"
       "c(-176),0\r\n"},
      {"ab\x80"
       "c\n",
       1, 0, "00000001,ab(0),0\r\n"},
      {"\xa9t\n", 1, 0, "00000001,(0),0\r\n"},
      {"a\rb\n", 1, 0, "00000001,a(0),0\r\n"},
      {std::string("a\0b\n", 4), 1, 0, "00000001,a(0),0\r\n"},
      {"a\x1f"
       "b\n",
       1, 0, "00000001,a(0),0\r\n"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.line, list_of(row.name, row.address, row.type_code))
        << "name \"" << row.name << "\"";
  }
}

// A name whose 32 bytes from its start may be read gives add()'s line: at
// every length up to and past 32, with a byte that ends the name at every
// place, bytes after the name that would end it or would not, and type
// codes of one digit and of more.
TEST(VariableListTest, PaddedNamesAgreeWithAdd) {
  for (size_t n = 0; n <= 40; ++n) {
    for (size_t at = 0; at <= n; ++at) {
      for (const char end : {'\0', '\x1f', '\x7f', '\x80', '\xff', 'z'}) {
        for (const char after : {'\n', 'y'}) {
          std::string buffer(n, 'n');
          if (at < n) buffer[at] = end;
          buffer += std::string(VariableList::kPaddedName, after);
          const std::string_view name(buffer.data(), n);
          test::StringSink plain_sink;
          test::StringSink padded_sink;
          VariableList plain(&plain_sink);
          VariableList padded(&padded_sink);
          for (const int code : {0, 7, 9, 10, -1, -12, INT_MIN}) {
            plain.add(0x1234abcd, name, code);
            padded.add_padded(0x1234abcd, name, code);
            plain.add(VariableList::AddressText{"89abcdef"}, name, code);
            padded.add_padded(VariableList::AddressText{"89abcdef"}, name, code);
          }
          ASSERT_TRUE(plain.finish());
          ASSERT_TRUE(padded.finish());
          ASSERT_EQ(plain_sink.text, padded_sink.text)
              << "name of " << n << ", byte " << int{static_cast<unsigned char>(end)} << " at "
              << at << ", then " << int{after};
        }
      }
    }
  }
}

// The name as written, by the rule written plainly.
std::string plain_name(const std::string& name) {
  std::string out;
  for (const char c : name) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7F) break;
    out += c;
  }
  return out;
}

// Names of every length up to a few words, with every byte value at every
// position, against the rule written plainly.
TEST(VariableListTest, NamesOfEveryLengthAndByte) {
  for (size_t length = 0; length <= 40; ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string name;
        for (size_t i = 0; i < length; ++i) name += static_cast<char>('a' + i % 26);
        name[at] = static_cast<char>(byte);
        ASSERT_EQ("00000001," + plain_name(name) + "(0),0\r\n", list_of(name, 1, 0))
            << "length " << length << ", byte " << byte << " at " << at;
      }
    }
  }
}

// A name in parts, split at every position, gives the line of the whole.
TEST(VariableListTest, NameInParts) {
  const std::string names[] = {"g_motor_state_speed_limit_max\n", "short", "ab\x80zzzzzzzzzzzz",
                               std::string(100, 'n') + "\t"};
  for (const std::string& name : names) {
    for (size_t split = 0; split <= name.size(); ++split) {
      test::StringSink sink;
      VariableList list(&sink);
      list.begin_line(0xFE00);
      const bool whole = list.add_name(name.substr(0, split));
      if (whole) list.add_name(name.substr(split));
      list.end_line(-12);
      ASSERT_TRUE(list.finish());
      EXPECT_EQ("0000fe00," + plain_name(name) + "(-12),0\r\n", sink.text)
          << "name \"" << name << "\" split at " << split;
    }
  }
}

TEST(VariableListTest, TypeCodes) {
  struct Row {
    int code;
    std::string text;
  } rows[] = {
      {0, "(0)"},
      {9, "(9)"},
      {10, "(10)"},
      {79, "(79)"},
      {99, "(99)"},
      {100, "(100)"},
      {-1, "(-1)"},
      {-9, "(-9)"},
      {-10, "(-10)"},
      {-49, "(-49)"},
      {-101, "(-101)"},
      {-176, "(-176)"},
      {123456, "(123456)"},
      {-2147483647 - 1, "(-2147483648)"},
      {2147483647, "(2147483647)"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ("0000fe00,counter" + row.text + ",0\r\n", list_of("counter\n", 0xFE00, row.code))
        << "type code " << row.code;
  }
}

TEST(VariableListTest, LinesInOrderAndNothingWithoutVariables) {
  test::StringSink sink;
  VariableList list(&sink);
  ASSERT_TRUE(list.finish());
  EXPECT_EQ("", sink.text);
  EXPECT_EQ(0, sink.writes);
  list.add(0, "first\n", 0);
  list.add(0x10, "third\n", 0);
  ASSERT_TRUE(list.finish());
  EXPECT_EQ("00000000,first(0),0\r\n00000010,third(0),0\r\n", sink.text);
}

// Every line form written after every fill of buffers of every small size,
// so that a line that overruns the room it asked for lands outside the
// allocation, where the sanitizers see it, and a line split by a flush
// comes out whole.
TEST(VariableListTest, EveryLineFormAtEveryFill) {
  for (size_t buffer = 512; buffer <= 530; buffer += 9) {
    for (size_t fill = 0; fill <= buffer + 2; fill += fill < 200 ? 37 : 1) {
      for (size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 33, 150, 256, 257, 600}) {
        const std::string name(length, 'v');
        const std::string padding(fill, 'p');
        for (int code : {-176, 5, 207}) {
          const std::string line = "deadbeef," + name + "(" + std::to_string(code) + "),0\r\n";
          const std::string before = "00000001," + padding + "(0),0\r\n";
          test::StringSink whole_sink;
          VariableList whole(&whole_sink, buffer);
          whole.add(1, padding, 0);
          whole.add(0xDEADBEEF, name + "\n", code);
          ASSERT_TRUE(whole.finish());
          EXPECT_EQ(before + line, whole_sink.text)
              << "buffer " << buffer << ", fill " << fill << ", length " << length;

          test::StringSink parts_sink;
          VariableList parts(&parts_sink, buffer);
          parts.add(1, padding, 0);
          parts.begin_line(0xDEADBEEF);
          parts.add_name(name);
          parts.end_line(code);
          ASSERT_TRUE(parts.finish());
          EXPECT_EQ(before + line, parts_sink.text)
              << "buffer " << buffer << ", fill " << fill << ", length " << length;
        }
      }
    }
  }
}

// A list far larger than its buffer reaches the sink whole, in pieces of
// the buffer's size.
TEST(VariableListTest, ListsLargerThanTheBuffer) {
  test::StringSink sink;
  VariableList list(&sink, 4096);
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    const std::string name = "variable_" + std::string(static_cast<size_t>(i % 70), 'x');
    list.add(static_cast<uint32_t>(i), name + "\n", i % 13 - 6);
    char address[16];
    std::snprintf(address, sizeof(address), "%08x,", i);
    expected += address + name + "(" + std::to_string(i % 13 - 6) + "),0\r\n";
  }
  ASSERT_TRUE(list.finish());
  EXPECT_EQ(expected, sink.text);
  EXPECT_GE(sink.writes, static_cast<int>(expected.size() / 4096));
  // A name longer than the buffer, whole and in parts.
  const std::string long_name(10000, 'n');
  test::StringSink long_sink;
  VariableList long_list(&long_sink, 64);
  long_list.add(2, long_name, 1);
  long_list.begin_line(3);
  long_list.add_name(long_name);
  long_list.add_name(long_name + "\tend");
  long_list.end_line(1);
  ASSERT_TRUE(long_list.finish());
  EXPECT_EQ("00000002," + long_name + "(1),0\r\n00000003," + long_name + long_name + "(1),0\r\n",
            long_sink.text);
}

// A failed write makes finish() false, and nothing after it is written.
TEST(VariableListTest, AFailedWriteIsReported) {
  for (int good_writes : {0, 1, 3}) {
    test::StringSink sink(good_writes);
    VariableList list(&sink, 64);
    for (int i = 0; i < 100; ++i) list.add(static_cast<uint32_t>(i), "some_variable", 2);
    EXPECT_FALSE(list.finish()) << good_writes << " good writes";
    EXPECT_EQ(good_writes, sink.writes) << good_writes << " good writes";
    list.add(0, "after", 0);
    EXPECT_FALSE(list.finish()) << good_writes << " good writes";
    EXPECT_EQ(good_writes, sink.writes) << good_writes << " good writes";
  }
}

}  // namespace
}  // namespace varloom
