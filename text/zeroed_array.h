// Arrays that start as zero bytes, such as hash tables.
#ifndef VARLOOM_TEXT_ZEROED_ARRAY_H_
#define VARLOOM_TEXT_ZEROED_ARRAY_H_

#include <cstddef>
#include <new>
#include <utility>

namespace varloom {

namespace zeroed_internal {

// |bytes| zero bytes: from the heap when few, else fresh pages from the
// system. Throws std::bad_alloc when there is no memory for them.
void* allocate(size_t bytes);
// Gives back what allocate(|bytes|) gave.
void release(void* data, size_t bytes);

}  // namespace zeroed_internal

// An array of |count| elements of |T|, all bytes zero. A large one is taken
// from the system as fresh pages, which are zero already: no clearing pass.
template <typename T>
class ZeroedArray {
 public:
  ZeroedArray() = default;
  // Throws std::bad_alloc when there is no memory for it.
  explicit ZeroedArray(size_t count) {
    if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    bytes_ = count * sizeof(T);
    data_ = static_cast<T*>(zeroed_internal::allocate(bytes_));
  }
  ~ZeroedArray() { zeroed_internal::release(data_, bytes_); }
  ZeroedArray(ZeroedArray&& other) noexcept { swap(other); }
  ZeroedArray& operator=(ZeroedArray&& other) noexcept {
    ZeroedArray(std::move(other)).swap(*this);
    return *this;
  }
  ZeroedArray(const ZeroedArray&) = delete;
  ZeroedArray& operator=(const ZeroedArray&) = delete;

  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  void swap(ZeroedArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(bytes_, other.bytes_);
  }

  T* data_ = nullptr;
  size_t bytes_ = 0;
};

}  // namespace varloom

#endif  // VARLOOM_TEXT_ZEROED_ARRAY_H_
