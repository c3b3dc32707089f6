#include "io/line_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/testutil.h"

namespace varloom {
namespace {

using test::Line;

// Puts the parts of each line back together, with "\n" for a line that
// ended in a line feed (compared with the plain reading, that shows that no
// CR of a CR LF slips through at a part's end), and checks that the last
// line that came in one part, and the one before it, stay as they were until
// before_refill().
class Collect : public LineSink<Collect> {
 public:
  bool line_part(std::string_view part, uint64_t offset, LineEnd end) {
    const bool last = end != LineEnd::kMore;
    const std::string line_end = end == LineEnd::kLineFeed ? "\n" : "";
    const bool first = pending_.empty() && !in_parts_;
    if (first && last) {
      check_kept();
      before_ = last_;
      before_copy_ = last_copy_;
      last_ = part;
      last_copy_ = std::string(part);
      lines.push_back({std::string(part) + line_end, offset});
      return ++calls != stop_after;
    }
    if (first) pending_offset_ = offset;
    in_parts_ = true;
    if (!last) ++parts;
    pending_ += std::string(part);
    if (last) {
      lines.push_back({pending_ + line_end, pending_offset_});
      pending_.clear();
      in_parts_ = false;
      last_ = before_ = std::string_view();
      last_copy_.clear();
      before_copy_.clear();
    }
    return ++calls != stop_after;
  }
  void before_refill() {
    check_kept();
    last_ = before_ = std::string_view();
    last_copy_.clear();
    before_copy_.clear();
  }

  std::vector<Line> lines;
  int parts = 0;
  int calls = 0;
  int stop_after = -1;

 private:
  void check_kept() const {
    EXPECT_EQ(last_copy_, last_);
    EXPECT_EQ(before_copy_, before_);
  }
  std::string pending_;
  uint64_t pending_offset_ = 0;
  bool in_parts_ = false;
  std::string_view last_, before_;
  std::string last_copy_, before_copy_;
};

std::vector<Line> read_all(const std::string& raw, size_t buffer, size_t chunk,
                           LineReader::End* end = nullptr, int* parts = nullptr) {
  MemorySource source(raw, chunk);
  LineReader reader(buffer);
  Collect sink;
  const LineReader::End how = reader.read(&source, &sink);
  if (end) *end = how;
  if (parts) *parts = sink.parts;
  return sink.lines;
}

TEST(LineReaderTest, Table) {
  struct Row {
    std::string raw;
    std::vector<std::string> lines;
  } rows[] = {
      {"", {}},
      {"\n", {"\n"}},
      {"\nabc", {"\n", "abc"}},
      {"a\nb\n", {"a\n", "b\n"}},
      {"a\r\nb\r\n", {"a\n", "b\n"}},
      {"\r\n\r\n", {"\n", "\n"}},
      {"a\r\r\n", {"a\r\n"}},
      {"a\rb\n", {"a\rb\n"}},
      {"a\r", {"a\r"}},
      {"\r", {"\r"}},
      {"a\nb\x1a"
       "c\n",
       {"a\n", "b"}},
      {"\x1a"
       "abc\n",
       {}},
      {"a\r\x1a\n", {"a\r"}},
      {std::string("a\0\r\nb", 5), {std::string("a\0\n", 3), "b"}},
  };
  for (const Row& row : rows) {
    for (size_t buffer : {size_t{2}, size_t{3}, size_t{64}}) {
      std::vector<std::string> got;
      for (const Line& line : read_all(row.raw, buffer, SIZE_MAX)) got.push_back(line.text);
      EXPECT_EQ(row.lines, got) << "raw \"" << row.raw << "\" buffer " << buffer;
    }
  }
}

// Texts of lines of every length around the buffer sizes, with CR, LF, CR LF
// and 1A at every position, through every buffer size from the smallest and
// reads of every size: the same lines, at the same offsets, as the plain
// reading.
TEST(LineReaderTest, EveryBufferAndReadSizeAgreesWithPlainReading) {
  std::mt19937 random(3);
  const std::string alphabet = "ab \r\n\n\r\n";
  for (int round = 0; round < 400; ++round) {
    std::string raw(random() % 120, 'x');
    for (char& c : raw) c = alphabet[random() % alphabet.size()];
    if (round % 5 == 0 && !raw.empty()) raw[random() % raw.size()] = '\x1a';
    const std::vector<Line> expected = test::reference_lines(raw);
    for (size_t buffer = 2; buffer <= 40; ++buffer) {
      for (size_t chunk : {size_t{1}, size_t{2}, size_t{5}, SIZE_MAX}) {
        ASSERT_EQ(expected, read_all(raw, buffer, chunk))
            << "raw \"" << raw << "\" buffer " << buffer << " chunk " << chunk;
      }
    }
  }
}

// A CR as the last byte of a full buffer and its LF as the first of the
// next; 1A as the first byte of a read; a line longer than the buffer.
TEST(LineReaderTest, Boundaries) {
  const std::string line = std::string(7, 'a') + "\r\n";  // the CR is byte 8
  EXPECT_EQ((std::vector<Line>{{"aaaaaaa\n", 0}, {"b", 9}}), read_all(line + "b", 8, SIZE_MAX));
  EXPECT_EQ((std::vector<Line>{{"aaaaaaa\n", 0}}), read_all(line + "\x1a"
                                                                   "b",
                                                            9, 9));
  int parts = 0;
  LineReader::End end;
  const std::string longer = std::string(100, 'q') + "\r\nnext";
  EXPECT_EQ((std::vector<Line>{{std::string(100, 'q') + "\n", 0}, {"next", 102}}),
            read_all(longer, 16, SIZE_MAX, &end, &parts));
  EXPECT_EQ(LineReader::End::kFileEnd, end);
  EXPECT_GT(parts, 5);
}

TEST(LineReaderTest, StopsWhenTheSinkSays) {
  MemorySource source("a\nb\nc\n");
  LineReader reader(4);
  Collect sink;
  sink.stop_after = 2;
  EXPECT_EQ(LineReader::End::kStopped, reader.read(&source, &sink));
  EXPECT_EQ(2u, sink.lines.size());
}

TEST(LineReaderTest, ReadError) {
  test::FailingSource source("a\nb\nc\n", 1, 2);
  LineReader reader(64);
  Collect sink;
  EXPECT_EQ(LineReader::End::kReadError, reader.read(&source, &sink));
  EXPECT_EQ((std::vector<Line>{{"a\n", 0}}), sink.lines);
}

// The line feeds before a text's first 1A, found in one pass, against the
// two passes: texts of every length around the blocks, with line feeds,
// 1A, bytes one bit away from them (1B, 0B, 0E, 1E) and bytes above 7F at
// random places, and a stop after each line feed.
TEST(LineFeedsBeforeEndTest, OnePassAgreesWithTwo) {
  std::mt19937 random(8);
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 200, 'a');
    for (char& c : text)
      c = "\n\x1a\x1b\x0b\x0e\x1e\x8a\x9a"
          "ab"[random() % 10];
    if (round % 3 == 0) {
      for (char& c : text) {
        if (c == '\x1a') c = 'q';
      }
    }
    const auto copy = test::exact_copy(text);
    const char* const from = copy.get();
    const char* const end = from + text.size();
    const size_t stop_at = random() % 8;
    using Forms = std::vector<const char*>;
    const auto run = [&](auto form, Forms* seen) {
      size_t calls = 0;
      const char* const got = form(from, end, [&](const char* lf) {
        seen->push_back(lf);
        return ++calls != stop_at;
      });
      seen->push_back(got);
    };
    Forms plain;
    run([](const char* a, const char* b,
           auto f) { return for_each_line_feed_before_end_plain(a, b, f); },
        &plain);
    Forms chosen;
    run([](const char* a, const char* b, auto f) { return for_each_line_feed_before_end(a, b, f); },
        &chosen);
    ASSERT_EQ(plain, chosen) << "round " << round;
#if VARLOOM_SSE2
    Forms one_pass;
    run([](const char* a, const char* b,
           auto f) { return for_each_line_feed_before_end_sse2(a, b, f); },
        &one_pass);
    ASSERT_EQ(plain, one_pass) << "round " << round;
#endif
  }
}

}  // namespace
}  // namespace varloom
