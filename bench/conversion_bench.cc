// Micro-benchmarks of the conversion's hot steps on a synthetic map of the
// largest accepted size (19,999 lines, 9,999 data symbols) and an exclusion
// list of 10,000 entries, half of which name listed variables.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "conversion/elf/reader.h"
#include "conversion/map_scan.h"
#include "conversion/selection.h"
#include "conversion/variable_list.h"
#include "defs/exclusion_list.h"
#include "io/file.h"
#include "io/line_reader.h"
#include "io/text_mode.h"
#include "text/byte_count.h"
#include "text/simd.h"

namespace varloom {
namespace {

constexpr int kSymbols = 9999;

// Takes the list's text and drops it.
class NullSink : public ByteSink {
 public:
  bool write(std::string_view data) override {
    benchmark::DoNotOptimize(data.data());
    return true;
  }
};

std::string symbol_name(int i) { return "g_motor_ctrl_state_" + std::to_string(i); }

const std::string& map_text() {
  static const std::string text = [] {
    std::string t = "*** Symbol List ***\r\n";
    char data[96];
    for (int i = 0; i < kSymbols; ++i) {
      t += "  _" + symbol_name(i) + "\r\n";
      std::snprintf(data, sizeof(data), "%34s%08x%6s%4x   data ,g%10d\r\n", "", 0x8000 + 4 * i, "",
                    1u << (i % 4), i % 40);
      t += data;
    }
    return t;
  }();
  return text;
}

const std::string& exclusion_text() {
  static const std::string text = [] {
    std::string t;
    for (int i = 0; i < 10000; ++i) {
      t += (i % 2 == 0 ? symbol_name(i) : "unused_" + std::to_string(i)) + "\r\n";
    }
    return t;
  }();
  return text;
}

// The line feeds and the 1A end byte of the map, in one pass (on SSE2) and
// in two, memchr's and the line feeds': the one pass pays where memchr is
// dear (32-bit x86), the reader takes each where it pays.
void line_feeds_before_end(benchmark::State& state, bool one_pass) {
  const std::string& text = map_text();
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): Google Benchmark's loop variable
  for (auto _ : state) {
    size_t lines = 0;
    const auto count = [&](const char*) { return ++lines, true; };
    const char* const end = text.data() + text.size();
#if VARLOOM_SSE2
    const char* got = one_pass ? for_each_line_feed_before_end_sse2(text.data(), end, count)
                               : for_each_line_feed_before_end_plain(text.data(), end, count);
#else
    static_cast<void>(one_pass);
    const char* got = for_each_line_feed_before_end_plain(text.data(), end, count);
#endif
    benchmark::DoNotOptimize(got);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
void BM_LineFeedsOnePass(benchmark::State& state) { line_feeds_before_end(state, true); }
void BM_LineFeedsTwoPasses(benchmark::State& state) { line_feeds_before_end(state, false); }
BENCHMARK(BM_LineFeedsOnePass);
BENCHMARK(BM_LineFeedsTwoPasses);

// remove.def's entries counted sixteen bytes at a time, and a line at a
// time as its plain twin would.
void BM_CountEntries(benchmark::State& state) {
  const std::string& text = exclusion_text();
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): Google Benchmark's loop variable
  for (auto _ : state) benchmark::DoNotOptimize(count_byte(text, '\n'));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
void BM_CountEntriesByLine(benchmark::State& state) {
  const std::string& text = exclusion_text();
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): Google Benchmark's loop variable
  for (auto _ : state) {
    size_t lines = 0;
    for_each_text_line(text, [&](std::string_view) { return ++lines, true; });
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CountEntries);
BENCHMARK(BM_CountEntriesByLine);

// The map read through the line reader's buffer, with nothing to do per
// line: the cost of reading and splitting.
void BM_ReadLines(benchmark::State& state) {
  struct Count : LineSink<Count> {
    bool line_part(std::string_view, uint64_t, LineEnd end) {
      return lines += end != LineEnd::kMore, true;
    }
    size_t lines = 0;
  };
  LineReader reader;
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): Google Benchmark's loop variable
  for (auto _ : state) {
    MemorySource source(map_text());
    Count count;
    reader.read(&source, &count);
    benchmark::DoNotOptimize(count.lines);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(map_text().size()));
}
BENCHMARK(BM_ReadLines);

void BM_ReadExclusions(benchmark::State& state) {
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): Google Benchmark's loop variable
  for (auto _ : state) {
    ExclusionList list;
    list.read(exclusion_text(), 1);
    benchmark::DoNotOptimize(list.size());
  }
}
BENCHMARK(BM_ReadExclusions);

void BM_ExclusionLookup(benchmark::State& state) {
  ExclusionList list;
  list.read(exclusion_text(), 1);
  std::string names;
  for (int i = 0; i < kSymbols; ++i) names += symbol_name(i) + "\n";
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): Google Benchmark's loop variable
  for (auto _ : state) {
    int excluded = 0;
    size_t start = 0;
    while (start < names.size()) {
      const size_t end = names.find('\n', start);
      excluded += list.contains(std::string_view(names).substr(start, end - start));
      start = end + 1;
    }
    benchmark::DoNotOptimize(excluded);
  }
}
BENCHMARK(BM_ExclusionLookup);

// remove.def files of a million entries: ordinary names, and keys crafted
// against weak hashes (see bench/make_workdir.py): keys that differ only in
// the top byte of each 8-byte word, and keys that share one value of a
// plain multiply hash over words. Arg 0, 1, 2 picks the kind; each builds the
// index and looks every key up once.
std::string adversarial_text(int kind) {
  constexpr int kEntries = 1000000;
  std::mt19937 random(1);
  auto line_byte = [&random]() {
    char c;
    do c = static_cast<char>(random());
    while (c == '\n' || c == '\r' || c == '\x1a');
    return c;
  };
  std::string t;
  std::string key;
  for (int i = 0; i < kEntries; ++i) {
    switch (kind) {
      case 0: key = "g_" + std::to_string(i) + "_motor_state"; break;
      case 1:
        key = "g_motor_state_ctrl_ab_xy";
        for (size_t at : {7, 15, 23}) key[at] = line_byte();
        break;
      default: {
        // One weak-hash value per group of keys: the second word's top byte
        // undoes the change of the first word's top byte.
        const uint64_t k = 0x9E3779B97F4A7C15ull;
        std::string base = "g_motor_" + std::to_string(1000000 + i / 200);
        base.resize(16, '_');
        uint64_t w0, w1;
        std::memcpy(&w0, base.data(), 8);
        std::memcpy(&w1, base.data() + 8, 8);
        const uint64_t wanted = ((16 * k) ^ w0) * k ^ w1;
        key = base;
        key[7] = static_cast<char>(i % 200 + 30);
        std::memcpy(&w0, key.data(), 8);
        key[15] = static_cast<char>((((16 * k) ^ w0) * k ^ wanted) >> 56);
        if (key[15] == '\n' || key[15] == '\r' || key[15] == '\x1a') continue;  // no line byte
      }
    }
    t += key + "\r\n";
  }
  return t;
}

void BM_AdversarialExclusions(benchmark::State& state) {
  const std::string text = adversarial_text(static_cast<int>(state.range(0)));
  std::vector<std::string_view> keys;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\r', start);
    keys.push_back(std::string_view(text).substr(start, end - start));
    start = end + 2;
  }
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): Google Benchmark's loop variable
  for (auto _ : state) {
    ExclusionList list;
    list.read(text, static_cast<uint64_t>(state.iterations()));
    size_t found = 0;
    for (std::string_view key : keys) found += list.contains(key);
    benchmark::DoNotOptimize(found);
    state.counters["entries"] = static_cast<double>(list.size());
  }
}
BENCHMARK(BM_AdversarialExclusions)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The whole pass over the map: reading, recognition, selection and the
// list's text, with the exclusions read before.
void BM_ScanMap(benchmark::State& state) {
  ExclusionList exclusions;
  exclusions.read(exclusion_text(), 1);
  const ConversionSettings settings;
  const Selection selection(settings, exclusions);
  LineReader reader;
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): Google Benchmark's loop variable
  for (auto _ : state) {
    NullSink sink;
    VariableList list(&sink);
    MemorySource source(map_text());
    scan_map(&source, &reader, settings.line_limit, selection, &list);
    benchmark::DoNotOptimize(list.finish());
  }
}
BENCHMARK(BM_ScanMap);

// The list's text alone: a line for each of the map's symbols.
void BM_FormatVariableList(benchmark::State& state) {
  std::vector<std::string> names;
  names.reserve(kSymbols);
  for (int i = 0; i < kSymbols; ++i) names.push_back(symbol_name(i) + "\n");
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): Google Benchmark's loop variable
  for (auto _ : state) {
    NullSink sink;
    VariableList list(&sink);
    for (int i = 0; i < kSymbols; ++i) list.add(0x8000 + 4 * i, names[i], i % 7);
    benchmark::DoNotOptimize(list.finish());
  }
}
BENCHMARK(BM_FormatVariableList);

// An ELF file of 100,000 global symbols, three of them objects: with
// |many_tables| each in a symbol table of its own, linked to a string table
// of its own right after it; else all in one table, with SHT_NULL headers
// for the others, so that both have as many section headers and about the
// same size (tests/e2e/cases/elf_many_tables/make_elf.py writes the same).
std::string elf_of_tables(bool many_tables) {
  constexpr uint32_t kTables = 100000;
  std::string body;
  std::string headers;
  const auto u32 = [](std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(v >> 8 * i));
  };
  const auto section = [&](uint32_t type, uint32_t offset, uint32_t size, uint32_t link,
                           uint32_t entry_size) {
    for (uint32_t v : {0u, type, 0u, 0u, offset, size, link, 0u, 1u, entry_size}) u32(&headers, v);
  };
  section(0, 0, 2 + 2 * kTables, 0, 0);
  section(8, 0, 0, 0, 0);  // .data, SHT_NOBITS
  std::string strings(1, '\0');
  for (uint32_t i = 0; i < kTables; ++i) {
    const bool object = i == 0 || i == kTables / 2 || i == kTables - 1;
    const std::string name = (object ? "v" : "f") + std::to_string(i);
    const auto at = static_cast<uint32_t>(52 + body.size());
    u32(&body, many_tables ? 1 : static_cast<uint32_t>(strings.size()));
    u32(&body, 0x1000 + 4 * i);
    u32(&body, 4);
    body += static_cast<char>(1 << 4 | (object ? 1 : 2));
    body += '\0';
    body += "\x01";
    body += '\0';
    if (many_tables) {
      body += '\0' + name + '\0';
      section(2, at, 16, 3 + 2 * i, 16);
      section(3, at + 16, static_cast<uint32_t>(name.size() + 2), 0, 0);
    } else {
      strings += name + '\0';
    }
  }
  if (!many_tables) {
    section(2, 52, static_cast<uint32_t>(body.size()), 3, 16);
    section(3, static_cast<uint32_t>(52 + body.size()), static_cast<uint32_t>(strings.size()), 0,
            0);
    body += strings;
    for (uint32_t i = 2; i < 2 * kTables; ++i) section(0, 0, 0, 0, 0);
  }
  body.resize((body.size() + 3) / 4 * 4, '\0');
  std::string header(
      "\x7f"
      "ELF\x01\x01\x01",
      7);
  header.resize(16, '\0');
  header += std::string("\x02\x00\x03\x00", 4);
  u32(&header, 1);
  u32(&header, 0);
  u32(&header, 0);
  u32(&header, static_cast<uint32_t>(52 + body.size()));
  u32(&header, 0);
  header += std::string("\x34\x00\x00\x00\x00\x00\x28\x00\x00\x00\x00\x00", 12);
  return header + body + headers;
}

// An ELF file read from a file, through the system's reads: argument 0
// says whether it has many symbol tables or one, argument 1 whether the
// small tables are read ahead (the fast path) or each on its own.
void BM_ScanElfFile(benchmark::State& state) {
  const bool many = state.range(0) != 0;
  const std::string path = many ? "varloom_bench_many.elf" : "varloom_bench_one.elf";
  {
    const std::string elf = elf_of_tables(many);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(elf.data(), 1, elf.size(), f) != elf.size()) {
      state.SkipWithError("cannot write the ELF file");
    }
    if (f != nullptr) std::fclose(f);
  }
  const ExclusionList exclusions;
  const ConversionSettings settings;
  const Selection selection(settings, exclusions);
  // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): Google Benchmark's loop variable
  for (auto _ : state) {
    InputFile file;
    if (!file.open(native_path(path.c_str()))) {
      state.SkipWithError("cannot open the ELF file");
      break;
    }
    NullSink sink;
    VariableList list(&sink);
    if (!scan_elf(&file, file.size(), settings, selection, &list, state.range(1) != 0).ok()) {
      state.SkipWithError("the ELF file is refused");
      break;
    }
    benchmark::DoNotOptimize(list.finish());
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_ScanElfFile)
    ->ArgNames({"many_tables", "read_ahead"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varloom

BENCHMARK_MAIN();
