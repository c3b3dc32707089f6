// Fuzzes the settings reader: any bytes either give settings or one of the
// seven format messages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "defs/conversion_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  varloom::ConversionSettings settings;
  std::string error;
  const bool ok = varloom::read_settings(
      std::string_view(reinterpret_cast<const char*>(data), size), &settings, &error);
  if (ok) {
    if (!error.empty()) std::abort();
    for (int code : {settings.type_code_1, settings.type_code_2, settings.type_code_4,
                     settings.type_code_other}) {
      if (code < -176 || code > 79) std::abort();
    }
    if (settings.line_limit < 1 || settings.line_limit > varloom::kMaxLineLimit) std::abort();
  } else if (error.size() != 33 || error.compare(0, 17, "varloom.def line ") != 0 ||
             error[17] < '1' || error[17] > '7' || error.compare(18, 15, " format error.\n") != 0) {
    std::abort();
  }
  return 0;
}
