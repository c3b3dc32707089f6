// Fuzzes the exclusion reader: every line of the input must exclude the name
// made of it, and the list must hold as many entries as the input has lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "defs/exclusion_list.h"
#include "tests/testutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Text mode: a byte 1A ends the file.
  text = text.substr(0, text.find('\x1a'));
  const varloom::test::Exclusions exclusions{std::string(text), size};
  const varloom::ExclusionList& list = exclusions.list();

  size_t lines = 0;
  for (size_t start = 0; start < text.size(); ++lines) {
    size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (!list.contains(line)) std::abort();
  }
  if (list.size() != lines) std::abort();
  return 0;
}
