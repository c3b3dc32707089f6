#include "defs/exclusion_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "tests/testutil.h"

namespace varloom {
namespace {

TEST(ExclusionListTest, KeepsEveryLineAsRead) {
  test::ExclusionFile list;
  test::read_exclusions("counter\n\n  spaced \nlast\ncounter\r\n", &list);
  EXPECT_EQ(5u, list.size());
  EXPECT_EQ(9u, list.longest_key());
  for (const char* key : {"counter", "", "  spaced ", "last"}) {
    EXPECT_TRUE(list.contains(key)) << "key \"" << key << "\"";
  }
  for (const char* key : {"counter\r", "spaced", " spaced ", "las", "last\n"}) {
    EXPECT_FALSE(list.contains(key)) << "key \"" << key << "\"";
  }
}

TEST(ExclusionListTest, ReadingAgainReplacesTheEntries) {
  test::ExclusionFile list;
  test::read_exclusions("a_long_first_entry\nsecond\n", &list);
  test::read_exclusions("x\n", &list);
  EXPECT_EQ(1u, list.size());
  EXPECT_EQ(1u, list.longest_key());
  EXPECT_TRUE(list.contains("x"));
  EXPECT_FALSE(list.contains("second"));
  test::read_exclusions("", &list);
  EXPECT_EQ(0u, list.size());
  EXPECT_EQ(0u, list.longest_key());
  EXPECT_FALSE(list.contains("x"));
}

TEST(ExclusionListTest, EmptyListExcludesNothing) {
  test::ExclusionFile list;
  EXPECT_FALSE(list.contains("counter"));
  EXPECT_FALSE(list.contains(""));
  test::read_exclusions("", &list);
  EXPECT_EQ(0u, list.size());
  EXPECT_FALSE(list.contains(""));
}

// Each length once, in order, whatever the entries' order and repeats;
// a new text gives its own.
TEST(ExclusionListTest, LengthsEachOnceInOrder) {
  struct Row {
    std::string text;
    std::vector<uint32_t> lengths;
  } rows[] = {
      {"", {}},
      {"\n", {0}},
      {"abc\nab\n\nab\nx", {0, 1, 2, 3}},
      {"longer one\nab\nab", {2, 10}},
      {std::string(5000, 'n') + "\nn\n", {1, 5000}},
  };
  test::ExclusionFile list;
  for (const Row& row : rows) {
    test::read_exclusions(row.text, &list);
    EXPECT_EQ(row.lengths, list.lengths()) << "text \"" << row.text.substr(0, 20) << "\"";
    EXPECT_EQ(row.lengths, list.lengths()) << "again, text \"" << row.text.substr(0, 20) << "\"";
  }
}

TEST(ExclusionListTest, Matching) {
  struct Row {
    std::string entries;
    std::string key;
    bool found;
  } rows[] = {
      {"counter\n", "counter", true},
      {"_counter\n", "counter", false},
      {"counter \n", "counter", false},
      {"Counter\n", "counter", false},
      {"count\n", "counter", false},
      {"counter", "counter", true},  // a last line without a line feed
      {"a\ncounter", "counter", true},
      {"counter\r\n", "counter", true},  // CR LF reads as a line feed
      {"counter\r", "counter", false},   // a lone CR stays in the entry
      {"counter\r", "counter\r", true},
      {"counter\r\r\n", "counter\r", true},
      {"counter\x1a\n", "counter", true},  // 1A ends the file
      {"x\x1a"
       "counter\n",
       "counter", false},
      {"\n", "", true},  // an empty line
      {"\n", "a", false},
      {"\r\n", "", true},
      {"my var  \n", "my var  ", true},
      {"a\nb\nc\nd\ncounter\ne\n", "counter", true},
      {"counter\ncounter\n", "counter", true},
      {std::string("co\0nt\n", 6), std::string("co\0nt", 5), true},
      {std::string("co\0nt\n", 6), "co", false},
  };
  for (const Row& row : rows) {
    test::ExclusionFile list;
    test::read_exclusions(row.entries, &list);
    EXPECT_EQ(row.found, list.contains(row.key))
        << "entries \"" << row.entries << "\" key \"" << row.key << "\"";
  }
}

TEST(ExclusionListTest, ManyEntries) {
  std::string text;
  for (int i = 0; i < 30000; ++i) text += "var_" + std::to_string(i) + "\n";
  test::ExclusionFile list;
  test::read_exclusions(text, &list);
  EXPECT_EQ(30000u, list.size());
  for (int i = 0; i < 30000; i += 997) {
    EXPECT_TRUE(list.contains("var_" + std::to_string(i))) << i;
    EXPECT_FALSE(list.contains("var_" + std::to_string(i) + "x")) << i;
  }
  EXPECT_TRUE(list.contains("var_29999"));
}

TEST(ExclusionListTest, LongEntriesAreWhole) {
  const std::string long_name(5000, 'n');
  test::ExclusionFile list;
  test::read_exclusions(long_name + "\n", &list);
  EXPECT_TRUE(list.contains(long_name));
  EXPECT_FALSE(list.contains(long_name.substr(0, 510)));
  EXPECT_FALSE(list.contains(long_name + "n"));
}

// The index is sized by the entries, not by the text's bytes: long lines
// and few of them take the smallest table.
TEST(ExclusionListTest, IndexIsSizedByEntries) {
  struct Row {
    const char* what;
    std::string text;
    size_t entries;
  } rows[] = {
      {"nothing", "", 0},
      {"one empty line", "\n", 1},
      {"two lines of a MiB", std::string(1 << 20, 'a') + "\n" + std::string(1 << 20, '\0'), 2},
      {"a MiB of zeros and a short line", std::string(1 << 20, '\0') + "\nx\n", 2},
      {"15 lines", std::string(15, '\n'), 15},
      {"1,000 lines of 1 KiB",
       [] {
         std::string t;
         for (int i = 0; i < 1000; ++i) t += std::to_string(i) + std::string(1020, 'k') + "\n";
         return t;
       }(),
       1000},
  };
  for (const Row& row : rows) {
    test::ExclusionFile list;
    test::read_exclusions(row.text, &list);
    EXPECT_EQ(row.entries, list.size()) << row.what;
    EXPECT_LE(list.index_bytes(), std::max<size_t>(144, 36 * row.entries)) << row.what;
    // At most half full.
    EXPECT_GE(list.index_bytes(), 18 * row.entries) << row.what;
  }
}

// Bytes that a line of remove.def can hold anywhere: every byte but the line
// feed, the carriage return and 1A.
char line_byte(uint32_t r) {
  char c = static_cast<char>(r);
  return c == '\n' || c == '\r' || c == '\x1a' ? 'q' : c;
}

std::string file_of(const std::vector<std::string>& keys) {
  std::string text;
  for (const std::string& k : keys) text += k + "\n";
  return text;
}

// The list against std::unordered_set: every key is found, and texts next to
// the keys (one byte changed, one more or one less) are found only when they
// are keys themselves.
void expect_same_as_set(const std::vector<std::string>& keys, const std::string& what,
                        uint64_t seed = 1) {
  test::ExclusionFile list;
  test::read_exclusions(file_of(keys), &list, seed);
  const std::unordered_set<std::string> set(keys.begin(), keys.end());
  std::vector<std::string> probes;
  for (const std::string& k : keys) {
    probes.push_back(k);
    probes.push_back(k + "x");
    if (!k.empty()) {
      probes.push_back(k.substr(0, k.size() - 1));
      probes.push_back(k.substr(1));
      for (size_t i : {size_t{0}, k.size() / 2, k.size() - 1}) {
        std::string near = k;
        near[i] = static_cast<char>(near[i] ^ 0x01);
        probes.push_back(near);
        near[i] = static_cast<char>(near[i] ^ 0x81);
        probes.push_back(near);
      }
    }
  }
  for (const std::string& p : probes) {
    const bool expected = set.count(p) != 0;
    ASSERT_EQ(expected, list.contains(p)) << what << ": key \"" << p << "\"";
  }
}

// Keys that differ from |key| in one byte past the first few and whose hash
// under |seed| has the same low bits as |key|'s: they start their look-up in
// |key|'s slot in every table of up to 2^|bits| slots.
std::vector<std::string> same_slot_keys(const std::string& key, uint64_t seed, unsigned bits,
                                        size_t wanted) {
  const TextHash hash(seed);
  const size_t mask = (size_t{1} << bits) - 1;
  std::vector<std::string> out;
  std::mt19937 random(11);
  for (int tries = 0; tries < 50000000 && out.size() < wanted; ++tries) {
    std::string other = key;
    other[key.size() / 2 + random() % (key.size() - key.size() / 2)] = line_byte(random());
    other[key.size() / 2 + random() % (key.size() - key.size() / 2)] = line_byte(random());
    if (other != key && (hash(other) & mask) == (hash(key) & mask)) out.push_back(other);
  }
  return out;
}

// Tables of every load up to their largest, with keys of every length from
// empty to several words, and clusters of keys of one length that share a
// slot and differ in one byte.
// A mapped remove.def that gains lines after they were counted: only the
// counted ones are indexed, and the table, sized by them, never fills, so
// no placing or look-up goes round it forever.
TEST(ExclusionListTest, LinesBeyondTheCountAreNotIndexed) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "name" + std::to_string(i) + "\n";
  for (size_t counted : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{999}}) {
    ExclusionList list;
    list.read_counted(text, counted, 1);
    EXPECT_EQ(counted, list.size()) << counted << " counted";
    for (size_t i = 0; i < 1000; ++i) {
      EXPECT_EQ(i < counted, list.contains("name" + std::to_string(i)))
          << "name" << i << ", " << counted << " counted";
    }
    EXPECT_FALSE(list.contains("absent")) << counted << " counted";
  }
}

TEST(ExclusionListTest, AgreesWithASetAtEveryLoad) {
  std::mt19937 random(5);
  std::vector<size_t> counts;
  for (size_t n = 0; n <= 70; ++n) counts.push_back(n);
  for (size_t n : {127, 128, 129, 1000}) counts.push_back(n);
  for (size_t count : counts) {
    std::vector<std::string> keys;
    for (size_t i = 0; i < count; ++i) {
      std::string k(random() % 41, ' ');
      for (char& c : k) c = line_byte(random());
      keys.push_back(k);
    }
    // A third of the keys are crowded into the slot of a key of 17 to 40
    // bytes, the rest stay random; a repeated key too.
    if (count >= 3) {
      std::string base(17 + random() % 24, ' ');
      for (char& c : base) c = line_byte(random());
      keys[0] = base;
      const std::vector<std::string> crowd = same_slot_keys(base, 1, 12, count / 3);
      for (size_t i = 0; i < crowd.size(); ++i) keys[1 + i] = crowd[i];
      keys[count - 1] = keys[count / 2];
    }
    expect_same_as_set(keys, "count " + std::to_string(count));
  }
}

// Keys of one and two bytes, every count from 1 to 140: tables from the
// smallest up, each at every load up to half full and just past the counts
// where the next size is taken. A full table would never end a look-up of a
// key that is not there.
TEST(ExclusionListTest, AgreesWithASetWhenShortKeysFillTheTable) {
  std::string bytes;
  for (int c = 0; c < 256; ++c) {
    if (line_byte(static_cast<uint32_t>(c)) == static_cast<char>(c)) bytes += static_cast<char>(c);
  }
  for (size_t count = 1; count <= 140; ++count) {
    std::vector<std::string> one_byte;
    std::vector<std::string> two_bytes;
    for (size_t i = 0; i < count; ++i) {
      one_byte.emplace_back(1, bytes[i]);
      two_bytes.push_back(std::string("k") + bytes[i]);
    }
    expect_same_as_set(one_byte, "keys of one byte, count " + std::to_string(count));
    expect_same_as_set(two_bytes, "keys of two bytes, count " + std::to_string(count));
  }
}

uint64_t load_word(const std::string& s, size_t at) {
  uint64_t w;
  std::memcpy(&w, s.data() + at, 8);
  return w;
}

// The word hash this list once had, under which these keys meet.
uint64_t weak_hash(const std::string& s) {
  const uint64_t k = 0x9E3779B97F4A7C15ull;
  uint64_t h = s.size() * k;
  size_t i = 0;
  for (; i + 8 < s.size(); i += 8) h = (h ^ load_word(s, i)) * k;
  return (h ^ load_word(s, s.size() - 8)) * k;
}

// Keys crafted against weak word hashes: keys that differ only in the top
// byte of each 8-byte word, and two-word keys whose second word undoes the
// first one's change, which all had one and the same weak hash.
TEST(ExclusionListTest, AgreesWithASetOnCraftedKeys) {
  std::mt19937 random(9);
  std::vector<std::string> top_bytes;
  for (int i = 0; i < 20000; ++i) {
    std::string k(24, 'a');
    for (size_t at : {7, 15, 23}) k[at] = line_byte(random());
    top_bytes.push_back(k);
  }
  expect_same_as_set(top_bytes, "top bytes");

  std::vector<std::string> colliding;
  const std::string base = "g_motor_state_ab";
  for (int first = 0; first < 256 && colliding.size() < 250; ++first) {
    std::string k = base;
    k[7] = static_cast<char>(first);
    // The second word's top byte that gives the weak hash of |base|: the
    // state before the last multiply must be the same.
    const uint64_t k_mul = 0x9E3779B97F4A7C15ull;
    const uint64_t state = (16 * k_mul ^ load_word(k, 0)) * k_mul;
    const uint64_t wanted = (16 * k_mul ^ load_word(base, 0)) * k_mul ^ load_word(base, 8);
    k[15] = static_cast<char>((state ^ wanted) >> 56);
    if (k[7] == line_byte(static_cast<unsigned char>(k[7])) &&
        k[15] == line_byte(static_cast<unsigned char>(k[15]))) {
      ASSERT_EQ(weak_hash(base), weak_hash(k));
      colliding.push_back(k);
    }
  }
  ASSERT_GT(colliding.size(), 200u);
  expect_same_as_set(colliding, "one weak hash");
}

}  // namespace
}  // namespace varloom
