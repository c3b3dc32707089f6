#include "io/file.h"

#include <algorithm>
#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace varloom {

namespace {

// The most that one read or write asks for, which every platform's calls
// can take.
constexpr size_t kMaxTransfer = size_t{1} << 30;

#ifndef _WIN32
// Ignores SIGPIPE and SIGXFSZ while it lives, so that a reader that went
// away, or a file past the size limit, makes the write fail instead of
// ending the process.
class WriteSignalsIgnored {
 public:
  WriteSignalsIgnored() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &old_pipe_);
    sigaction(SIGXFSZ, &ignore, &old_file_size_);
  }
  ~WriteSignalsIgnored() {
    sigaction(SIGPIPE, &old_pipe_, nullptr);
    sigaction(SIGXFSZ, &old_file_size_, nullptr);
  }
  WriteSignalsIgnored(const WriteSignalsIgnored&) = delete;
  WriteSignalsIgnored& operator=(const WriteSignalsIgnored&) = delete;

 private:
  struct sigaction old_pipe_;
  struct sigaction old_file_size_;
};
#endif

}  // namespace

#ifdef _WIN32

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE as_handle(void* handle) { return static_cast<HANDLE>(handle); }

bool identity_of_handle(HANDLE handle, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) == 0) return false;
  identity->volume = info.dwVolumeSerialNumber;
  identity->index = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

// Reads at |offset| for a disk file (whose reads then never move a shared
// position), or from the current position for anything else.
bool read_handle(HANDLE handle, bool at_offset, uint64_t offset, char* buffer, size_t capacity,
                 size_t* count) {
  DWORD got = 0;
  OVERLAPPED where = {};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD want = static_cast<DWORD>(std::min(capacity, kMaxTransfer));
  if (ReadFile(handle, buffer, want, &got, at_offset ? &where : nullptr) == 0) {
    const DWORD error = GetLastError();
    // The end of a file, and a pipe whose writer has closed it.
    if (error != ERROR_HANDLE_EOF && error != ERROR_BROKEN_PIPE) return false;
    got = 0;
  }
  *count = got;
  return true;
}

}  // namespace

bool identity_of(const NativePath& path, FileIdentity* identity) {
  // Backup semantics open directories too; no access is asked for.
  const HANDLE handle = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = identity_of_handle(handle, identity);
  CloseHandle(handle);
  return known;
}

bool InputFile::open(const NativePath& path, bool /*no_wait: no FIFOs in a Windows folder*/) {
  close();
  // Without backup semantics a directory does not open.
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  handle_ = handle;
  position_ = 0;
  seekable_ = GetFileType(handle) == FILE_TYPE_DISK;
  LARGE_INTEGER size;
  size_ = seekable_ && GetFileSizeEx(handle, &size) != 0 && size.QuadPart > 0
              ? static_cast<uint64_t>(size.QuadPart)
              : 0;
  return true;
}

bool InputFile::read(char* buffer, size_t capacity, size_t* count) {
  if (!read_handle(as_handle(handle_), seekable_, position_, buffer, capacity, count)) return false;
  position_ += *count;
  return true;
}

bool InputFile::read_at(uint64_t offset, char* buffer, size_t capacity, size_t* count) {
  return seekable_ && read_handle(as_handle(handle_), true, offset, buffer, capacity, count);
}

bool InputFile::identity(FileIdentity* identity) const {
  return handle_ != nullptr && identity_of_handle(as_handle(handle_), identity);
}

void InputFile::close() {
  if (handle_ != nullptr) CloseHandle(as_handle(handle_));
  handle_ = nullptr;
}

OutputFile::~OutputFile() {
  if (handle_ != nullptr) CloseHandle(as_handle(handle_));
}

bool OutputFile::open(const NativePath& path) {
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  path_ = path;
  handle_ = handle;
  regular_ = GetFileType(handle) == FILE_TYPE_DISK;
  return true;
}

bool OutputFile::write(std::string_view data) {
  while (!data.empty()) {
    DWORD written = 0;
    const DWORD want = static_cast<DWORD>(std::min(data.size(), kMaxTransfer));
    if (WriteFile(as_handle(handle_), data.data(), want, &written, nullptr) == 0 || written == 0) {
      return false;
    }
    data.remove_prefix(written);
  }
  return true;
}

bool OutputFile::close() {
  const bool closed = CloseHandle(as_handle(handle_)) != 0;
  handle_ = nullptr;
  return closed;
}

void OutputFile::discard() {
  if (!regular_) {
    if (handle_ != nullptr) close();
    return;
  }
  if (handle_ != nullptr) {
    LARGE_INTEGER start = {};
    if (SetFilePointerEx(as_handle(handle_), start, nullptr, FILE_BEGIN) != 0) {
      SetEndOfFile(as_handle(handle_));
    }
    close();
    return;
  }
  const HANDLE handle =
      CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

void open_missing_standard_streams() {}

#else  // POSIX

bool identity_of(const NativePath& path, FileIdentity* identity) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  identity->volume = static_cast<uint64_t>(st.st_dev);
  identity->index = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool InputFile::open(const NativePath& path, bool no_wait) {
  close();
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (no_wait ? O_NONBLOCK : 0));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // Opened without waiting for a writer; the reads wait for data as usual.
  if (no_wait) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  fd_ = fd;
  seekable_ = S_ISREG(st.st_mode);
  size_ = seekable_ && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return true;
}

bool InputFile::read(char* buffer, size_t capacity, size_t* count) {
  ssize_t got;
  do {
    got = ::read(fd_, buffer, std::min(capacity, kMaxTransfer));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return false;
  *count = static_cast<size_t>(got);
  return true;
}

bool InputFile::read_at(uint64_t offset, char* buffer, size_t capacity, size_t* count) {
  if (!seekable_) return false;
  ssize_t got;
  do {
    got = ::pread(fd_, buffer, std::min(capacity, kMaxTransfer), static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return false;
  *count = static_cast<size_t>(got);
  return true;
}

bool InputFile::identity(FileIdentity* identity) const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
  identity->volume = static_cast<uint64_t>(st.st_dev);
  identity->index = static_cast<uint64_t>(st.st_ino);
  return true;
}

void InputFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::open(const NativePath& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  path_ = path;
  fd_ = fd;
  regular_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  return true;
}

bool OutputFile::write(std::string_view data) {
  const WriteSignalsIgnored signals;
  while (!data.empty()) {
    const ssize_t written = ::write(fd_, data.data(), std::min(data.size(), kMaxTransfer));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool OutputFile::close() {
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return closed;
}

void OutputFile::discard() {
  if (!regular_) {
    if (fd_ >= 0) close();
    return;
  }
  if (fd_ >= 0) {
    if (ftruncate(fd_, 0) != 0) {
      // Nothing more to try: the message says the list is not to be used.
    }
    close();
    return;
  }
  // The close itself failed: cut the file by its name.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

void open_missing_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: |fd| itself, those below it being open.
    if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0) return;
  }
}

#endif

bool read_all(InputFile* file, Bytes* bytes) {
  // One byte more than the expected size, so that one read also sees the
  // end of the file; a size that cannot be held is out of memory.
  const uint64_t expected = file->size();
  if (expected >= bytes->max_size()) throw std::bad_alloc();
  bytes->resize(static_cast<size_t>(expected) + 1);
  size_t used = 0;
  for (;;) {
    if (used == bytes->size()) {
      if (bytes->size() > bytes->max_size() / 2) throw std::bad_alloc();
      bytes->resize(bytes->size() * 2);
    }
    size_t got = 0;
    if (!file->read(bytes->data() + used, bytes->size() - used, &got)) return false;
    if (got == 0) break;
    used += got;
  }
  bytes->resize(used);
  return true;
}

ReadStatus read_optional_file(const NativePath& path, Bytes* bytes) {
  InputFile file;
  if (!file.open(path, /*no_wait=*/true)) return ReadStatus::kAbsent;
  return read_all(&file, bytes) ? ReadStatus::kRead : ReadStatus::kReadError;
}

}  // namespace varloom
