// Zeroed memory from the system in whole pages, for the run's buffers and
// tables. Each platform's half is in memory_posix.cc or memory_win32.cc.
#ifndef VARLOOM_IO_MEMORY_H_
#define VARLOOM_IO_MEMORY_H_

#include <cstddef>

namespace varloom {

// A block of |size| zero bytes, from the system at once and with its pages
// mapped in the same call where the system can (MAP_POPULATE), rather than
// by a fault for each page that the run touches first: a fault costs as
// much as thousands of instructions.
class PageBlock {
 public:
  PageBlock() = default;
  // Throws std::bad_alloc when the system has no memory for it.
  explicit PageBlock(size_t size);
  ~PageBlock();
  PageBlock(PageBlock&& other) noexcept { swap(other); }
  PageBlock& operator=(PageBlock&& other) noexcept {
    PageBlock(static_cast<PageBlock&&>(other)).swap(*this);
    return *this;
  }
  PageBlock(const PageBlock&) = delete;
  PageBlock& operator=(const PageBlock&) = delete;

  char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void swap(PageBlock& other) noexcept {
    char* data = data_;
    data_ = other.data_;
    other.data_ = data;
    const size_t size = size_;
    size_ = other.size_;
    other.size_ = size;
  }

  char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace varloom

#endif  // VARLOOM_IO_MEMORY_H_
