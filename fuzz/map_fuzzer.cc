// Fuzzes the whole conversion. The input is a settings file, a NUL byte, an
// exclusion file, a NUL byte and a map file; a missing part is empty. Besides
// finding crashes it checks the list: every line in the list's format, no
// more lines than data lines, and the same bytes when the map is read through
// a buffer of a few bytes in short reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "conversion/map_scan.h"
#include "conversion/variable_list.h"
#include "defs/conversion_settings.h"
#include "defs/exclusion_list.h"
#include "tests/testutil.h"
#include "text/text_util.h"

namespace {

std::string_view take_part(std::string_view* rest) {
  const size_t nul = rest->find('\0');
  const std::string_view part = rest->substr(0, nul);
  rest->remove_prefix(nul == std::string_view::npos ? rest->size() : nul + 1);
  return part;
}

void check(bool ok) {
  if (!ok) std::abort();
}

bool is_hex_lower(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// One list line: 8 lower-case hex digits, a comma, printable name bytes, the
// type code in parentheses, ",0" and CR LF.
void check_line(std::string_view line) {
  check(line.size() >= 8 + 1 + 3 + 2 + 2);
  for (int i = 0; i < 8; ++i) check(is_hex_lower(line[i]));
  check(line[8] == ',');
  check(line.substr(line.size() - 5) == "),0\r\n");
  const std::string_view head = line.substr(0, line.size() - 5);
  const size_t open = head.rfind('(');
  check(open != std::string_view::npos && open >= 9);
  std::string_view code = head.substr(open + 1);
  if (!code.empty() && code[0] == '-') code.remove_prefix(1);
  check(!code.empty() && code.size() <= 10);
  for (char c : code) check(c >= '0' && c <= '9');
  for (char c : head.substr(9, open - 9)) {
    check(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7F);
  }
}

// The list of the input's map, read through a buffer of |buffer_size|
// bytes in reads of at most |chunk|; empty when the map is refused.
std::string convert(std::string_view settings_text, std::string_view exclusion_text,
                    std::string_view map_text, size_t buffer_size, size_t chunk, bool seekable,
                    size_t* data_lines) {
  varloom::ConversionSettings settings;
  if (!varloom::test::read_settings_text(settings_text, &settings).ok()) {
    settings = varloom::ConversionSettings();
  }
  // Small limits too, so that refusals are reached.
  settings.line_limit = settings.line_limit > 20000 ? 20000 : settings.line_limit;
  const varloom::test::Exclusions exclusions{std::string(exclusion_text)};
  // A list buffer of a few lines with the small read buffer, so that the
  // list is written in pieces too.
  varloom::test::StringSink sink;
  varloom::VariableList list(&sink, buffer_size == varloom::LineReader::kDefaultBufferSize
                                        ? varloom::VariableList::kDefaultBufferSize
                                        : buffer_size + 64);
  varloom::MemorySource source(map_text, chunk, seekable);
  varloom::LineReader reader(buffer_size);
  if (!varloom::scan_map(&source, &reader, settings.line_limit,
                         varloom::Selection(settings, exclusions.list()), &list)
           .ok()) {
    return std::string();
  }
  check(list.finish());
  *data_lines = 0;
  const std::string_view text = map_text.substr(0, map_text.find('\x1a'));
  for (size_t start = 0; start < text.size();) {
    const size_t lf = text.find('\n', start);
    const std::string_view line =
        text.substr(start, lf == std::string_view::npos ? lf : lf - start);
    *data_lines += varloom::find_text(line, varloom::kDataMarker) == 55;
    start = lf == std::string_view::npos ? text.size() : lf + 1;
  }
  return sink.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view settings = take_part(&rest);
  const std::string_view exclusions = take_part(&rest);
  const std::string_view map = rest;

  size_t data_lines = 0;
  const std::string out =
      convert(settings, exclusions, map, varloom::LineReader::kDefaultBufferSize, SIZE_MAX, true,
              &data_lines);
  const std::string_view list(out);
  size_t lines = 0;
  for (size_t start = 0; start < list.size(); ++lines) {
    const size_t lf = list.find('\n', start);
    check(lf != std::string_view::npos);
    check_line(list.substr(start, lf + 1 - start));
    start = lf + 1;
  }
  check(lines <= data_lines);

  // The same list through a buffer of a few bytes, in short reads, from a
  // source that cannot be read again.
  size_t again_lines = 0;
  const size_t buffer = varloom::kMinMapBufferSize + (size % 61);
  check(convert(settings, exclusions, map, buffer, 1 + size % 97, size % 2 == 0, &again_lines) ==
        out);
  return 0;
}
