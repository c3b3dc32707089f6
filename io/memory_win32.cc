// The Windows half of io/memory.h.
#include <windows.h>

#include <new>

#include "io/memory.h"

namespace varloom {

PageBlock::PageBlock(size_t size) : size_(size) {
  if (size == 0) return;
  void* data = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (data == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(data);
}

PageBlock::~PageBlock() {
  // MEM_RELEASE demands a size of 0 and the address that VirtualAlloc returned, and gives back the
  // whole reservation, so size_ plays no part.
  if (data_ != nullptr) VirtualFree(data_, 0, MEM_RELEASE);
}

}  // namespace varloom
