/*
 * Checks that PeekedSource gives back the bytes it took for its head and then the rest of the
 * wrapped source, with none lost or repeated. Sources cut into small chunks make peek loop to fill
 * the head, and one that fails on its second read covers the error path.
 */
#include "io/byte_source.h"

#include <gtest/gtest.h>

#include <string>

namespace varloom {
namespace {

// Reads |source| to its end in reads of at most |capacity| bytes.
std::string read_to_end(ByteSource* source, size_t capacity) {
  // The buffer bounds |capacity|: callers may pass at most 64.
  std::string out;
  char buffer[64];
  for (;;) {
    size_t got = 0;
    // EXPECT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(source->read(buffer, capacity, &got));
    if (got == 0) return out;
    out.append(buffer, got);
  }
}

TEST(PeekedSourceTest, HeadThenTheRestInReadsOfEverySize) {
  const std::string text =
      "\x7f"
      "ELF and the rest of a file longer than its head";
  for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, SIZE_MAX}) {
    // 17 and 100 ask for more than the 16 bytes a head can hold, so peek stops at 16; 0 leaves the
    // head empty.
    for (size_t count : {0, 1, 3, 4, 16, 17, 100}) {
      for (size_t capacity : {1, 2, 7, 64}) {
        MemorySource memory(text, chunk);
        PeekedSource source;
        ASSERT_TRUE(source.peek(&memory, count));
        const std::string what = "chunk " + std::to_string(chunk) + ", count " +
                                 std::to_string(count) + ", capacity " + std::to_string(capacity);
        EXPECT_EQ(text.substr(0, std::min<size_t>(count, 16)), source.head()) << what;
        EXPECT_EQ(text, read_to_end(&source, capacity)) << what;
      }
    }
  }
}

TEST(PeekedSourceTest, ShortSourcesAndReadsAtOffsets) {
  for (const std::string text : {"", "\x7f",
                                 "\x7f"
                                 "EL"}) {
    MemorySource memory(text, 1);
    PeekedSource source;
    ASSERT_TRUE(source.peek(&memory, 4));
    EXPECT_EQ(text, source.head());
    EXPECT_EQ(text, read_to_end(&source, 64));
  }
  const std::string text = "0123456789abcdef0123";
  MemorySource memory(text);
  PeekedSource source;
  ASSERT_TRUE(source.peek(&memory, 4));
  char buffer[8];
  size_t got = 0;
  // Peeking has already consumed "0123", yet offset 2 still counts from the start of the source,
  // so the result overlaps the head.
  ASSERT_TRUE(source.read_at(2, buffer, 3, &got));
  EXPECT_EQ("234", std::string(buffer, got));
  EXPECT_TRUE(source.seekable());
}

TEST(PeekedSourceTest, ReadErrorWhilePeeking) {
  class Failing : public ByteSource {
   public:
    bool read(char* buffer, size_t, size_t* count) override {
      // The first read yields one of the four bytes wanted, so peek asks again and must pass on
      // this failure instead of accepting a short head.
      if (reads_++ > 0) return false;
      buffer[0] = '\x7f';
      *count = 1;
      return true;
    }
    bool seekable() const override { return false; }
    bool read_at(uint64_t, char*, size_t, size_t*) override { return false; }

   private:
    int reads_ = 0;
  } failing;
  PeekedSource source;
  EXPECT_FALSE(source.peek(&failing, 4));
}

}  // namespace
}  // namespace varloom
