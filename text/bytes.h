// An owned run of bytes, such as a file's contents.
#ifndef VARLOOM_TEXT_BYTES_H_
#define VARLOOM_TEXT_BYTES_H_

#include <memory>
#include <string_view>
#include <vector>

namespace varloom {

// Leaves new elements uninitialised, so that sizing a buffer for a whole
// file costs no clearing pass over it.
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <typename U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using Bytes = std::vector<char, DefaultInitAllocator<char>>;

inline Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline std::string_view view_of(const Bytes& bytes) {
  return std::string_view(bytes.data(), bytes.size());
}

}  // namespace varloom

#endif  // VARLOOM_TEXT_BYTES_H_
