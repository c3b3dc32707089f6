// Fuzzes the ELF reader, without and with members from debug information:
// any bytes either give a list of well-formed lines, in address order, or
// are refused; nothing is read outside the input, which the source checks
// on every read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "conversion/elf_reader.h"
#include "conversion/variable_list.h"
#include "defs/conversion_settings.h"
#include "defs/exclusion_list.h"
#include "tests/testutil.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A source that aborts on a read past the end, beyond what MemorySource
// would quietly cut short.
class Strict : public varloom::MemorySource {
 public:
  Strict(std::string_view bytes) : MemorySource(bytes), size_(bytes.size()) {}
  bool read_at(uint64_t offset, char* buffer, size_t capacity, size_t* count) override {
    check(offset <= size_ && capacity <= size_ - offset);
    return MemorySource::read_at(offset, buffer, capacity, count);
  }

 private:
  uint64_t size_;
};

// Reads the input as an ELF file and checks its list; with |members|, with
// the struct members and array elements that its debug information gives.
void convert(std::string_view input, bool members) {
  varloom::ConversionSettings settings;
  settings.list_members = members;
  settings.max_elements = static_cast<uint32_t>(input.size() % 20);
  const varloom::test::Exclusions exclusions("counter\nflags\n");
  varloom::test::StringSink sink;
  varloom::VariableList list(&sink);
  Strict source(input);
  const varloom::Status status = varloom::scan_elf(
      &source, input.size(), settings, varloom::Selection(settings, exclusions.list()), &list);
  check(list.finish());
  // A file that is refused gives no line.
  if (!status.ok()) {
    check(sink.text.empty());
    return;
  }
  // Every line: 8 lower-case hex digits and a comma, in address order.
  const std::string_view text = sink.text;
  std::string_view last;
  for (size_t start = 0; start < text.size();) {
    const size_t lf = text.find('\n', start);
    check(lf != std::string_view::npos && lf >= start + 15);
    const std::string_view line = text.substr(start, lf + 1 - start);
    for (int i = 0; i < 8; ++i) {
      check((line[i] >= '0' && line[i] <= '9') || (line[i] >= 'a' && line[i] <= 'f'));
    }
    check(line[8] == ',' && line.substr(line.size() - 5) == "),0\r\n");
    check(last.empty() || last.substr(0, 8) <= line.substr(0, 8));
    last = line;
    start = lf + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  convert(input, false);
  convert(input, true);
  return 0;
}
