// Fuzzes the ELF reader, without and with members from debug information:
// any bytes either give a list of well-formed lines, in address order, or
// are refused; nothing is read outside the input, which the source checks
// on every read; reading each table on its own, without the read-ahead,
// gives the same; and type codes by kind change only the codes of a list
// (and may refuse debug information that cannot be read), never its
// lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "conversion/elf/reader.h"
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

// The outcome and the list of the input read as an ELF file; with
// |members|, with the struct members and array elements that its debug
// information gives.
std::pair<varloom::Status::Code, std::string> read_elf(std::string_view input, bool members,
                                                       bool read_ahead, bool kinds = false) {
  varloom::ConversionSettings settings;
  settings.list_members = members;
  if (kinds) {
    settings.float_4 = {true, 70};
    settings.float_8 = {true, 71};
    settings.signed_1 = {true, 72};
    settings.signed_2 = {true, 73};
    settings.signed_4 = {true, 74};
  }
  settings.max_elements = static_cast<uint32_t>(input.size() % 20);
  varloom::test::ExclusionFile exclusions;
  varloom::test::read_exclusions("counter\nflags\n", &exclusions);
  varloom::test::StringSink sink;
  varloom::VariableList list(&sink);
  Strict source(input);
  const varloom::Status status = varloom::scan_elf(
      &source, input.size(), settings, varloom::Selection(settings, exclusions), &list, read_ahead);
  check(list.finish());
  return {status.code(), sink.text};
}

// A list without its lines' type codes: each line up to its last "(".
std::string without_codes(const std::string& list) {
  std::string out;
  for (size_t start = 0; start < list.size();) {
    const size_t end = list.find('\n', start);
    const size_t code = list.rfind('(', end);
    out.append(list, start, code - start);
    out += '\n';
    start = end + 1;
  }
  return out;
}

// Reads the input as an ELF file and checks its list.
void convert(std::string_view input, bool members) {
  const auto [status, list] = read_elf(input, members, true);
  check(read_elf(input, members, false) == std::make_pair(status, list));
  const auto [kinds_status, kinds_list] = read_elf(input, members, true, true);
  if (status != varloom::Status::kOk) check(kinds_status == status);
  if (kinds_status == varloom::Status::kOk) {
    check(status == varloom::Status::kOk && without_codes(kinds_list) == without_codes(list));
  }
  // A file that is refused gives no line.
  if (status != varloom::Status::kOk) {
    check(list.empty());
    return;
  }
  // Every line: 8 lower-case hex digits and a comma, in address order.
  const std::string_view text = list;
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
