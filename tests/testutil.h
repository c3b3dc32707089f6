// What the unit tests share: plain references of the rules, sources and
// sinks that fail on purpose, and short ways to read the definition files.
#ifndef VARLOOM_TESTS_TESTUTIL_H_
#define VARLOOM_TESTS_TESTUTIL_H_

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "defs/conversion_settings.h"
#include "defs/exclusion_list.h"
#include "io/byte_source.h"
#include "io/line_reader.h"
#include "io/status.h"
#include "io/text_mode.h"

namespace varloom {
namespace test {

// A copy of |text| in an allocation of exactly its size, so that the
// sanitizers see any read past its end.
inline std::unique_ptr<char[]> exact_copy(std::string_view text) {
  std::unique_ptr<char[]> copy(new char[text.empty() ? 1 : text.size()]);
  if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
  return copy;
}

// A line as text mode reads it, and where it starts in the raw bytes.
struct Line {
  std::string text;
  uint64_t offset;
  bool operator==(const Line& other) const { return text == other.text && offset == other.offset; }
};

// The text-mode rules written plainly, a byte at a time: 1A ends the text,
// a CR directly before an LF is dropped, each line keeps its LF.
inline std::vector<Line> reference_lines(const std::string& raw) {
  const std::string text = raw.substr(0, raw.find('\x1a'));
  std::vector<Line> out;
  std::string line;
  uint64_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    line += text[i];
    if (text[i] == '\n') {
      out.push_back({line, start});
      line.clear();
      start = i + 1;
    }
  }
  if (!line.empty()) out.push_back({line, start});
  return out;
}

// The same, the lines alone.
inline std::vector<std::string> reference_texts(const std::string& raw) {
  std::vector<std::string> out;
  for (const Line& line : reference_lines(raw)) out.push_back(line.text);
  return out;
}

// A source that reads like MemorySource for its first |good_reads| calls of
// read() and fails every call after them.
class FailingSource : public MemorySource {
 public:
  FailingSource(std::string_view bytes, int good_reads, size_t chunk = SIZE_MAX,
                bool seekable = true)
      : MemorySource(bytes, chunk, seekable), good_reads_(good_reads) {}
  bool read(char* buffer, size_t capacity, size_t* count) override {
    if (good_reads_-- <= 0) return false;
    return MemorySource::read(buffer, capacity, count);
  }

 private:
  int good_reads_;
};

// A sink that keeps what it is given, and fails from its |good_writes|-th
// write on.
class StringSink : public ByteSink {
 public:
  explicit StringSink(int good_writes = -1) : good_writes_(good_writes) {}
  bool write(std::string_view data) override {
    if (good_writes_ == 0) return false;
    if (good_writes_ > 0) --good_writes_;
    text.append(data.data(), data.size());
    ++writes;
    return true;
  }
  std::string text;
  int writes = 0;

 private:
  int good_writes_;
};

// Settings whose type codes differ for each size, so that a line shows which
// size it was given: 11, 12, 14 for 1, 2, 4 bytes, -176 for any other.
inline ConversionSettings distinct_type_codes() {
  ConversionSettings settings;
  settings.type_code_1 = 11;
  settings.type_code_2 = 12;
  settings.type_code_4 = 14;
  settings.type_code_other = -176;
  return settings;
}

// Reads the settings file |text| into |settings|.
inline Status read_settings_text(std::string_view text, ConversionSettings* settings,
                                 size_t buffer_size = 256, size_t chunk = SIZE_MAX) {
  MemorySource source(text, chunk);
  LineReader reader(buffer_size);
  return read_settings(&source, &reader, settings);
}

// Reads the exclusion file |raw| into |list| as the run does: up to its 1A.
// The text stays for the rest of the test program, as the list needs it.
inline void read_exclusions(const std::string& raw, ExclusionList* list, uint64_t seed = 1) {
  static std::deque<Bytes> texts;
  MemorySource source(raw);
  texts.emplace_back();
  read_text(&source, raw.size(), &texts.back());
  list->read(view_of(texts.back()), seed);
}

// The same into a list that holds its text for as long as it lives, for a
// program that reads millions, as a fuzz target does: read_exclusions()
// would keep every text until the program ends.
class Exclusions {
 public:
  explicit Exclusions(const std::string& raw, uint64_t seed = 1) {
    MemorySource source(raw);
    read_text(&source, raw.size(), &text_);
    list_.read(view_of(text_), seed);
  }

  const ExclusionList& list() const { return list_; }

 private:
  Bytes text_;
  ExclusionList list_;
};

}  // namespace test
}  // namespace varloom

#endif  // VARLOOM_TESTS_TESTUTIL_H_
