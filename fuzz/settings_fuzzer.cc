// Fuzzes the settings reader: any bytes either give settings or one of the
// eight format messages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "defs/conversion_settings.h"
#include "tests/testutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  varloom::ConversionSettings settings;
  const varloom::Status status = varloom::test::read_settings_text(
      std::string_view(reinterpret_cast<const char*>(data), size), &settings);
  if (status.ok()) {
    // All four codes must lie in one range of 256 values, -176 through 79, so 79 passes and 80
    // aborts.
    for (int code : {settings.type_code_1, settings.type_code_2, settings.type_code_4,
                     settings.type_code_other}) {
      if (code < -176 || code > 79) std::abort();
    }
    if (settings.line_limit < 1 || settings.line_limit > varloom::kMaxLineLimit) std::abort();
    if (settings.max_elements > varloom::kMaxElements) std::abort();
    // The two settings are tied: an accepted file that leaves members off must also give an
    // element limit of 0, so a result with members off and a limit of 5 aborts here.
    if (!settings.list_members && settings.max_elements != 0) std::abort();
  } else if (status.code() != varloom::Status::kSettingsFormat || status.line() < 1 ||
             status.line() > 8) {
    std::abort();
  }
  return 0;
}
