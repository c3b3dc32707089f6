#include "conversion/dwarf/section_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace varloom {
namespace {

// A section in an allocation of exactly its size, so that the sanitizers
// see a read past its end.
class Exact {
 public:
  explicit Exact(const std::string& bytes) : size_(bytes.size()), data_(new char[size_]) {
    std::memcpy(data_.get(), bytes.data(), size_);
  }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  size_t size_;
  std::unique_ptr<char[]> data_;
};

struct Read {
  const char* what;
  std::string bytes;  // of the whole section; the read starts after |skip| of them
  size_t skip;
  std::function<uint64_t(SectionReader*)> read;
  uint64_t little;  // the value read in each byte order, when it succeeds
  uint64_t big;
  bool ok;
  size_t after;  // the place after it
};

uint64_t string_length(SectionReader* r) { return r->string().size(); }

// Reads that end at the section's end, and the same one byte short of it,
// of every kind: the failure gives 0, leaves the reader at the end, and
// sticks.
std::vector<Read> reads() {
  const std::string four("\x01\x02\x03\x04", 4);
  const std::string eight("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  const auto u8 = [](SectionReader* r) { return uint64_t{r->u8()}; };
  const auto u16 = [](SectionReader* r) { return uint64_t{r->u16()}; };
  const auto u32 = [](SectionReader* r) { return uint64_t{r->u32()}; };
  const auto u64 = [](SectionReader* r) { return r->u64(); };
  const auto n3 = [](SectionReader* r) { return r->number(3); };
  const auto uleb = [](SectionReader* r) { return r->uleb(); };
  const auto sleb = [](SectionReader* r) { return r->sleb(); };
  const auto bytes3 = [](SectionReader* r) { return uint64_t{r->bytes(3).size()}; };
  const auto skip3 = [](SectionReader* r) {
    r->skip(3);
    return uint64_t{0};
  };
  return {
      {"u8 at the last byte", four, 3, u8, 4, 4, true, 4},
      {"u8 at the end", four, 4, u8, 0, 0, false, 4},
      {"u16 at the last two bytes", four, 2, u16, 0x0403, 0x0304, true, 4},
      {"u16 one byte short", four, 3, u16, 0, 0, false, 4},
      {"u32 of the whole section", four, 0, u32, 0x04030201, 0x01020304, true, 4},
      {"u32 one byte short", four, 1, u32, 0, 0, false, 4},
      {"u64 of the whole section", eight, 0, u64, 0x0807060504030201, 0x0102030405060708, true, 8},
      {"u64 one byte short", eight, 1, u64, 0, 0, false, 8},
      {"3 bytes at the end", four, 1, n3, 0x040302, 0x020304, true, 4},
      {"3 bytes one short", four, 2, n3, 0, 0, false, 4},
      {"ULEB128 of one byte at the end", "\x05", 0, uleb, 5, 5, true, 1},
      {"ULEB128 of two bytes at the end", "\x80\x01", 0, uleb, 128, 128, true, 2},
      {"ULEB128 cut by the end", "\x80\x80", 0, uleb, 0, 0, false, 2},
      {"ULEB128 at the end", "\x05", 1, uleb, 0, 0, false, 1},
      {"ULEB128 of 70 bits", "\xff\xff\xff\xff\xff\xff\xff\xff\xff\x7f", 0, uleb, UINT64_MAX,
       UINT64_MAX, true, 10},
      {"SLEB128 of -1 at the end", "\x7f", 0, sleb, UINT64_MAX, UINT64_MAX, true, 1},
      {"SLEB128 of -128 at the end", "\x80\x7f", 0, sleb, uint64_t(-128), uint64_t(-128), true, 2},
      {"SLEB128 cut by the end", "\xff", 0, sleb, 0, 0, false, 1},
      {"a string ending at the last byte", std::string("ab\0", 3), 0, string_length, 2, 2, true, 3},
      {"an empty string at the last byte", std::string("a\0", 2), 1, string_length, 0, 0, true, 2},
      {"a string without its NUL", "abc", 0, string_length, 0, 0, false, 3},
      {"a string at the end", std::string("a\0", 2), 2, string_length, 0, 0, false, 2},
      {"3 bytes to the end", four, 1, bytes3, 3, 3, true, 4},
      {"3 bytes one short", four, 2, bytes3, 0, 0, false, 4},
      {"a skip to the end", four, 1, skip3, 0, 0, true, 4},
      {"a skip past the end", four, 2, skip3, 0, 0, false, 4},
      {"a read of an empty section", "", 0, u8, 0, 0, false, 0},
  };
}

TEST(SectionReaderTest, ReadsAtTheEnd) {
  for (const Read& row : reads()) {
    for (bool big : {false, true}) {
      const Exact section(row.bytes);
      SectionReader r(section.view(), big, row.skip);
      const uint64_t got = row.read(&r);
      const std::string what = std::string(row.what) + (big ? ", big-endian" : ", little-endian");
      EXPECT_EQ(big ? row.big : row.little, got) << what;
      EXPECT_EQ(!row.ok, r.failed()) << what;
      EXPECT_EQ(row.after, r.offset()) << what;
      // The failure sticks: the next read gives 0 and stays at the end.
      if (!row.ok) {
        r.seek(0);
        EXPECT_EQ(0u, r.u8()) << what;
        EXPECT_TRUE(r.failed()) << what;
        EXPECT_TRUE(r.at_end()) << what;
      }
    }
  }
}

// A limit within the section ends reads there as the section's end does;
// a seek or limit outside it fails.
TEST(SectionReaderTest, LimitsAndSeeks) {
  const Exact section(std::string("\x01\x02\x03\x04\x05\x06", 6));
  for (bool big : {false, true}) {
    SectionReader r(section.view(), big, 2);
    r.limit(4);
    EXPECT_EQ(big ? 0x0304u : 0x0403u, r.u16()) << big;
    EXPECT_TRUE(r.at_end()) << big;
    EXPECT_EQ(0u, r.u8()) << big;
    EXPECT_TRUE(r.failed()) << big;

    SectionReader limited(section.view(), big, 2);
    limited.limit(3);
    EXPECT_EQ(0u, limited.u16()) << big;
    EXPECT_EQ(3u, limited.offset()) << big;

    SectionReader before(section.view(), big, 3);
    before.limit(2);  // before the place
    EXPECT_TRUE(before.failed()) << big;
    SectionReader beyond(section.view(), big);
    beyond.limit(7);
    EXPECT_TRUE(beyond.failed()) << big;
    SectionReader past(section.view(), big, 7);
    EXPECT_TRUE(past.failed()) << big;
    SectionReader end(section.view(), big, 6);
    EXPECT_FALSE(end.failed()) << big;
    EXPECT_TRUE(end.at_end()) << big;
  }
}

// read_number() reads every size in both byte orders, the same as byte by
// byte.
TEST(SectionReaderTest, NumbersOfEverySize) {
  const char bytes[] = "\x81\x92\xa3\xb4\xc5\xd6\xe7\xf8";
  for (unsigned n = 1; n <= 8; ++n) {
    uint64_t little = 0;
    uint64_t big = 0;
    for (unsigned i = 0; i < n; ++i) {
      little |= uint64_t{static_cast<uint8_t>(bytes[i])} << (8 * i);
      big = big << 8 | static_cast<uint8_t>(bytes[i]);
    }
    EXPECT_EQ(little, read_number(bytes, n, false)) << n;
    EXPECT_EQ(big, read_number(bytes, n, true)) << n;
  }
}

}  // namespace
}  // namespace varloom
