// The POSIX half of io/memory.h.
#include <sys/mman.h>

#include <new>

#include "io/memory.h"

namespace varloom {

// On a size of zero the constructor returns before mmap, which rejects an empty length; data_
// stays null and the destructor then has nothing to unmap.
PageBlock::PageBlock(size_t size) : size_(size) {
  if (size == 0) return;
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
  flags |= MAP_POPULATE;
#endif
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (data == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(data);
}

PageBlock::~PageBlock() {
  if (data_ != nullptr) munmap(data_, size_);
}

}  // namespace varloom
