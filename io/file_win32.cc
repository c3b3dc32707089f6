// The Windows half of io/file.h and io/path.h.
#include <windows.h>

#include <algorithm>
#include <string>

#include "io/file.h"
#include "io/path.h"
#include "io/text_mode.h"

namespace varloom {

namespace {

// The most that one read or write asks for, which every system's calls
// can take.
constexpr size_t kMaxTransfer = size_t{1} << 30;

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

// True when |a| and |b| are the same text in any case, as the file system
// compares names.
bool same_name(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Splits the full path of |path|, as the system makes it when it opens one
// ("." and ".." resolved, slashes turned into backslashes, trailing dots and
// blanks of the last component dropped), into |*directory|, up to and with
// the separator before the last component, and |*base|, that component
// before its first ":". A stream of a file, named or not ("a:s",
// "a:s:$DATA", "a::$DATA"), is written into the file. Returns false when
// the path has no full path with a separator.
bool split_full_path(const NativePath& path, std::wstring* directory, std::wstring* base) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return false;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, &full[0], nullptr);
  if (length == 0 || length >= needed) return false;
  full.resize(length);
  const size_t slash = full.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return false;
  *directory = full.substr(0, slash + 1);
  *base = full.substr(slash + 1);
  base->resize(std::min(base->size(), base->find(L':')));
  return true;
}

}  // namespace

std::string display_path(const NativePath& path) {
  if (path.empty()) return std::string();
  const int wide = static_cast<int>(path.size());
  const int size = WideCharToMultiByte(CP_ACP, 0, path.data(), wide, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string(path.size(), '?');
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, path.data(), wide, &bytes[0], size, nullptr, nullptr);
  return bytes;
}

bool names_working_directory_file(const NativePath& path, const char* name) {
  std::wstring directory;
  std::wstring base;
  if (!split_full_path(path, &directory, &base)) return false;
  const std::wstring file = directory + base;
  // Without the dots and blanks that the system drops at a name's end.
  while (!base.empty() && (base.back() == L'.' || base.back() == L' ')) base.pop_back();
  FileIdentity here;
  FileIdentity there;
  if (same_name(base, native_path(name))) {
    // "C:\" keeps its backslash: the root itself.
    if (!(directory.size() == 3 && directory[1] == L':')) directory.pop_back();
    if (identity_of(L".", &here) && identity_of(directory, &there) && same_file(here, there)) {
      return true;
    }
  }
  // Another name of the file where it is there: its short name (8.3), or a
  // hard link.
  return identity_of(native_path(name), &here) && identity_of(file, &there) &&
         same_file(here, there);
}

bool identity_of(const NativePath& path, FileIdentity* identity) {
  // Backup semantics open directories too; no access is asked for.
  const HANDLE handle = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = identity_of_handle(handle, identity);
  CloseHandle(handle);
  return known;
}

bool identity_of_written_file(const NativePath& path, FileIdentity* identity) {
  std::wstring directory;
  std::wstring base;
  if (!split_full_path(path, &directory, &base)) return identity_of(path, identity);
  return identity_of(directory + base, identity);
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

bool OutputFile::open(const NativePath& path, bool* created) {
  // Whether the file is there, through links: a dangling link is "already
  // there" to CreateFileW, not to this.
  FileIdentity before;
  *created = !identity_of(path, &before);
  const auto create = [&](DWORD access) {
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  // A file that the run creates is opened with the right to delete it, so
  // that remove_created() can remove it through this handle; a file that
  // was there is not, which also lets others hold it open without sharing
  // deletion.
  HANDLE handle = *created ? create(GENERIC_WRITE | DELETE) : INVALID_HANDLE_VALUE;
  deletable_ = handle != INVALID_HANDLE_VALUE;
  if (!deletable_) handle = create(GENERIC_WRITE);
  if (handle == INVALID_HANDLE_VALUE) return false;
  path_ = path;
  handle_ = handle;
  regular_ = GetFileType(handle) == FILE_TYPE_DISK;
  created_ = *created;
  return true;
}

bool OutputFile::identity(FileIdentity* identity) const {
  return handle_ != nullptr && identity_of_handle(as_handle(handle_), identity);
}

bool OutputFile::remove_created() {
  bool removed = false;
  if (created_ && deletable_ && handle_ != nullptr) {
    // Deleted when the handle closes: the file, or the stream, that it is.
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    removed = SetFileInformationByHandle(as_handle(handle_), FileDispositionInfo, &disposition,
                                         sizeof(disposition)) != 0;
  }
  if (handle_ != nullptr) close();
  return removed;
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

// Windows reads the text: a mapped file whose disk fails raises an
// exception that a handler could only end the process for.
bool TextFile::load(InputFile* file, bool /*may_map*/) {
  if (!read_text(file, file->size(), &bytes_)) return false;
  text_ = view_of(bytes_);
  return true;
}

bool TextFile::failed() const { return false; }

TextFile::~TextFile() = default;

}  // namespace varloom
