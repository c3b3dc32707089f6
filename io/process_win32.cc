// The Windows half of io/process.h.
#include <windows.h>

#include <cstdint>

#include "io/process.h"

namespace varloom {

void open_missing_standard_streams() {}

void ignore_write_signals() {}

uint64_t random_seed() {
  uint64_t seed = 0;
  // RtlGenRandom, which advapi32 exports under this name.
  using GenRandom = BOOLEAN(WINAPI*)(PVOID, ULONG);
  if (const HMODULE advapi = LoadLibraryW(L"advapi32.dll")) {
    // Through the type of a function without parameters, which any function
    // pointer may be cast to without a warning.
    const auto gen_random = reinterpret_cast<GenRandom>(
        reinterpret_cast<void (*)()>(GetProcAddress(advapi, "SystemFunction036")));
    const bool got = gen_random && gen_random(&seed, sizeof(seed));
    if (got) return seed;
  }
  LARGE_INTEGER now = {};
  QueryPerformanceCounter(&now);
  seed = static_cast<uint64_t>(now.QuadPart) ^ static_cast<uint64_t>(GetCurrentProcessId()) << 40 ^
         GetTickCount64() << 20 ^ reinterpret_cast<uintptr_t>(&seed);
  return seed;
}

}  // namespace varloom
