#include "text/zeroed_array.h"

#include <cstdlib>
#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace varloom {
namespace zeroed_internal {

namespace {
// From this size on, whole pages from the system.
constexpr size_t kPagesFrom = size_t{64} * 1024;
}  // namespace

void* allocate(size_t bytes) {
  if (bytes < kPagesFrom) {
    void* data = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (!data) throw std::bad_alloc();
    return data;
  }
#ifdef _WIN32
  void* data = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!data) throw std::bad_alloc();
#else
  // Populated at once: a table is written all over, and one call is cheaper
  // than a fault for each page (two, when a look-up reads the page first).
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
  flags |= MAP_POPULATE;
#endif
  void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (data == MAP_FAILED) throw std::bad_alloc();
#endif
  return data;
}

void release(void* data, size_t bytes) {
  if (!data) return;
  if (bytes < kPagesFrom) {
    std::free(data);
    return;
  }
#ifdef _WIN32
  VirtualFree(data, 0, MEM_RELEASE);
#else
  munmap(data, bytes);
#endif
}

}  // namespace zeroed_internal
}  // namespace varloom
