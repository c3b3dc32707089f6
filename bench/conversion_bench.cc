// Micro-benchmarks of the conversion's hot steps on a synthetic map of the
// largest accepted size (19,999 lines, 9,999 data symbols) and an exclusion
// list of 10,000 entries, half of which name listed variables.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "conversion/line_table.h"
#include "conversion/variable_list.h"
#include "defs/exclusion_list.h"
#include "io/text_mode.h"

namespace varloom {
namespace {

constexpr int kSymbols = 9999;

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

void BM_SplitLines(benchmark::State& state) {
  for (auto _ : state) {
    Bytes bytes = to_bytes(map_text());
    size_t lines = 0;
    for_each_text_line(bytes.data(), bytes.size(), [&](std::string_view) { return ++lines, true; });
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(map_text().size()));
}
BENCHMARK(BM_SplitLines);

void BM_ReadLineTable(benchmark::State& state) {
  for (auto _ : state) {
    LineTable table;
    std::string error;
    benchmark::DoNotOptimize(table.read(to_bytes(map_text()), &error));
  }
}
BENCHMARK(BM_ReadLineTable);

void BM_ReadExclusions(benchmark::State& state) {
  for (auto _ : state) {
    ExclusionList list;
    list.read(to_bytes(exclusion_text()));
    benchmark::DoNotOptimize(list.size());
  }
}
BENCHMARK(BM_ReadExclusions);

void BM_ExclusionLookup(benchmark::State& state) {
  ExclusionList list;
  list.read(to_bytes(exclusion_text()));
  std::string names;
  for (int i = 0; i < kSymbols; ++i) names += "_" + symbol_name(i) + "\n";
  for (auto _ : state) {
    int excluded = 0;
    size_t start = 0;
    while (start < names.size()) {
      const size_t end = names.find('\n', start) + 1;
      excluded += list.excludes(std::string_view(names).substr(start, end - start));
      start = end;
    }
    benchmark::DoNotOptimize(excluded);
  }
}
BENCHMARK(BM_ExclusionLookup);

// The map read into its table and the exclusion list, as a run has them
// before selection.
struct ReadInputs {
  ReadInputs() {
    std::string error;
    table.read(to_bytes(map_text()), &error);
    exclusions.read(to_bytes(exclusion_text()));
  }
  LineTable table;
  ExclusionList exclusions;
};

void BM_ExtractAndSelect(benchmark::State& state) {
  ReadInputs in;
  const ConversionSettings settings;
  for (auto _ : state) {
    extract_and_select(&in.table, settings, in.exclusions);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ExtractAndSelect);

void BM_FormatVariableList(benchmark::State& state) {
  ReadInputs in;
  extract_and_select(&in.table, ConversionSettings(), in.exclusions);
  for (auto _ : state) {
    Bytes out;
    format_variable_list(in.table, &out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FormatVariableList);

}  // namespace
}  // namespace varloom

BENCHMARK_MAIN();
