// Fuzzes the settings reader: any bytes either give settings or one of the
// eleven format messages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "defs/conversion_settings.h"
#include "tests/testutil.h"

// Reads the input once into default settings and aborts, which the fuzzer reports as a crash, when
// accepted settings break a range or a rule between fields, or a refusal has an unexpected code or
// line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  varloom::ConversionSettings settings;
  const varloom::Status status = varloom::test::read_settings_text(
      std::string_view(reinterpret_cast<const char*>(data), size), &settings);
  if (status.ok()) {
    for (int code : {settings.type_code_1, settings.type_code_2, settings.type_code_4,
                     settings.type_code_other, settings.float_4.code, settings.float_8.code,
                     settings.signed_1.code, settings.signed_2.code, settings.signed_4.code}) {
      // Both ends are allowed, 256 values in all; float and signed codes are tested even when not
      // set, so their defaults must fit too.
      if (code < -176 || code > 79) std::abort();
    }
    // I: sets its three codes together.
    if (settings.signed_1.set != settings.signed_2.set ||
        settings.signed_1.set != settings.signed_4.set) {
      std::abort();
    }
    if (settings.line_limit < 1 || settings.line_limit > varloom::kMaxLineLimit) std::abort();
    if (settings.max_elements > varloom::kMaxElements) std::abort();
    // With list_members off, even a max_elements of 1 aborts.
    if (!settings.list_members && settings.max_elements != 0) std::abort();
  } else if (status.code() != varloom::Status::kSettingsFormat || status.line() < 1 ||
             status.line() > 11) {
    std::abort();
  }
  return 0;
}
