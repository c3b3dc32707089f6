// Where a reader's bytes come from and a writer's go: an open file, or bytes
// in memory.
#ifndef VARLOOM_IO_BYTE_SOURCE_H_
#define VARLOOM_IO_BYTE_SOURCE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace varloom {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Reads up to |capacity| bytes into |buffer|, setting |*count| to the
  // number read, 0 at the end. Returns false on a read error.
  virtual bool read(char* buffer, size_t capacity, size_t* count) = 0;

  // True when read_at works.
  virtual bool seekable() const = 0;

  // Reads up to |capacity| bytes from |offset| bytes after the start,
  // setting |*count| to the number read; the position of read() stays.
  // Returns false on a read error or a source that is not seekable.
  virtual bool read_at(uint64_t offset, char* buffer, size_t capacity, size_t* count) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;

  // Writes all of |data|. Returns false on a write error.
  virtual bool write(std::string_view data) = 0;
};

// Bytes in memory as a source. Tests hand them out in short reads of
// |chunk| bytes, as pipes do, to reach every split of the text.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes, size_t chunk = SIZE_MAX, bool seekable = true)
      : bytes_(bytes), chunk_(chunk == 0 ? 1 : chunk), seekable_(seekable) {}

  bool read(char* buffer, size_t capacity, size_t* count) override {
    *count = std::min({capacity, chunk_, bytes_.size() - position_});
    if (*count != 0) std::memcpy(buffer, bytes_.data() + position_, *count);
    position_ += *count;
    return true;
  }
  bool seekable() const override { return seekable_; }
  bool read_at(uint64_t offset, char* buffer, size_t capacity, size_t* count) override {
    if (!seekable_) return false;
    const size_t from = static_cast<size_t>(std::min<uint64_t>(offset, bytes_.size()));
    *count = std::min(capacity, bytes_.size() - from);
    if (*count != 0) std::memcpy(buffer, bytes_.data() + from, *count);
    return true;
  }

 private:
  std::string_view bytes_;
  size_t chunk_;
  bool seekable_;
  size_t position_ = 0;
};

// A source whose first bytes have been read already, to tell what kind of
// file it is: reads give them first, then the rest of |source|. Offsets of
// read_at count from the start of |source|, as before.
class PeekedSource : public ByteSource {
 public:
  // Reads up to |count| bytes of |source| (as many as it holds, at most 16).
  // Returns false on a read error.
  bool peek(ByteSource* source, size_t count) {
    source_ = source;
    size_ = 0;
    const size_t wanted = std::min(count, sizeof(head_));
    while (size_ < wanted) {
      size_t got = 0;
      if (!source->read(head_ + size_, wanted - size_, &got)) return false;
      if (got == 0) break;
      size_ += got;
    }
    return true;
  }
  std::string_view head() const { return std::string_view(head_, size_); }

  bool read(char* buffer, size_t capacity, size_t* count) override {
    if (served_ < size_) {
      *count = std::min(capacity, size_ - served_);
      std::memcpy(buffer, head_ + served_, *count);
      served_ += *count;
      return true;
    }
    return source_->read(buffer, capacity, count);
  }
  bool seekable() const override { return source_->seekable(); }
  bool read_at(uint64_t offset, char* buffer, size_t capacity, size_t* count) override {
    return source_->read_at(offset, buffer, capacity, count);
  }

 private:
  ByteSource* source_ = nullptr;
  char head_[16];
  size_t size_ = 0;
  size_t served_ = 0;
};

}  // namespace varloom

#endif  // VARLOOM_IO_BYTE_SOURCE_H_
