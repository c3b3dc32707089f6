// The kinds of values that may take a type code of their own, where a
// source tells a variable's kind and not only its size.
#ifndef VARLOOM_CONVERSION_VALUE_KIND_H_
#define VARLOOM_CONVERSION_VALUE_KIND_H_

#include <cstdint>

namespace varloom {

// kOther: every value whose code is that of its size.
enum class ValueKind : uint8_t { kOther, kFloat4, kFloat8, kSigned1, kSigned2, kSigned4 };

constexpr int kValueKindCount = 6;

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_VALUE_KIND_H_
