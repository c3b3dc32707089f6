#include "io/file.h"

#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

namespace varloom {

namespace {

bool is_directory(std::FILE* file) {
  struct stat st;
  return fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode);
}

// The file's size when it can be known in advance, else 0.
size_t size_hint(std::FILE* file) {
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return 0;
  return static_cast<size_t>(st.st_size);
}

#ifdef _WIN32
bool file_id(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
  return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, info) != 0;
}
#endif

}  // namespace

InputFile::~InputFile() {
  if (file_) std::fclose(file_);
}

bool InputFile::open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) return false;
  if (is_directory(file_)) {
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  return true;
}

bool InputFile::read_all(Bytes* bytes) {
  // One byte more than the expected size, so that a single read also sees
  // the end of the file.
  bytes->resize(size_hint(file_) + 1);
  size_t size = 0;
  bool ok = true;
  for (;;) {
    size += std::fread(bytes->data() + size, 1, bytes->size() - size, file_);
    if (size < bytes->size()) {
      ok = !std::ferror(file_);
      break;
    }
    bytes->resize(bytes->size() * 2);
  }
  bytes->resize(size);
  std::fclose(file_);
  file_ = nullptr;
  return ok;
}

bool InputFile::is_same_file(const std::string& path) const {
#ifdef _WIN32
  BY_HANDLE_FILE_INFORMATION open_info;
  if (!file_id(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_))), &open_info)) return false;
  HANDLE other =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION other_info;
  const bool known = file_id(other, &other_info);
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  return known && open_info.dwVolumeSerialNumber == other_info.dwVolumeSerialNumber &&
         open_info.nFileIndexHigh == other_info.nFileIndexHigh &&
         open_info.nFileIndexLow == other_info.nFileIndexLow;
#else
  struct stat open_st;
  struct stat other_st;
  if (fstat(fileno(file_), &open_st) != 0 || stat(path.c_str(), &other_st) != 0) return false;
  return open_st.st_dev == other_st.st_dev && open_st.st_ino == other_st.st_ino;
#endif
}

ReadStatus read_optional_file(const std::string& path, Bytes* bytes) {
  InputFile file;
  if (!file.open(path)) return ReadStatus::kAbsent;
  return file.read_all(bytes) ? ReadStatus::kRead : ReadStatus::kReadError;
}

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
}

bool OutputFile::open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "wb");
  return file_ != nullptr;
}

bool OutputFile::write(std::string_view data) {
  if (data.empty()) return true;
  return std::fwrite(data.data(), 1, data.size(), file_) == data.size();
}

bool OutputFile::close() {
  const bool flushed = std::fflush(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return flushed && closed;
}

}  // namespace varloom
