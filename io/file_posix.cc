// The POSIX half of io/file.h and io/path.h.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "io/file.h"
#include "io/path.h"
#include "io/text_mode.h"

namespace varloom {

namespace {

// The most that one read or write asks for, which every system's calls
// can take.
constexpr size_t kMaxTransfer = size_t{1} << 30;

// The most symbolic links followed, as the system's own limit.
constexpr int kMaxLinks = 40;

// The largest file that is mapped, and the largest whose pages are all
// mapped at once: beyond, a file's pages come as they are read, and a file
// that claims more than the address space is read instead.
constexpr uint64_t kMaxMapped = uint64_t{1} << (sizeof(void*) == 8 ? 34 : 28);
constexpr uint64_t kMaxPopulated = uint64_t{16} << 20;

// The mapped text file, for the handler of SIGBUS: the signal that a page
// of a mapping could not be read, the file having been cut short or its
// disk failing.
char* g_mapped = nullptr;
size_t g_mapped_size = 0;
size_t g_page_size = 4096;
volatile sig_atomic_t g_mapped_failed = 0;
struct sigaction g_old_bus;

// A page of the mapped text that cannot be read gets a page of zeros in its
// place, and the text is marked as failed; any other SIGBUS takes its
// default course when the access is repeated.
void on_bus_error(int /*signal*/, siginfo_t* info, void* /*context*/) {
  char* const at = static_cast<char*>(info->si_addr);
  if (g_mapped != nullptr && at >= g_mapped && at < g_mapped + g_mapped_size) {
    char* const page = at - (reinterpret_cast<uintptr_t>(at) & (uintptr_t{g_page_size} - 1));
    if (mmap(page, g_page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      g_mapped_failed = 1;
      return;
    }
  }
  signal(SIGBUS, SIG_DFL);
}

FileIdentity identity_of_stat(const struct stat& st) {
  FileIdentity identity;
  identity.volume = static_cast<uint64_t>(st.st_dev);
  identity.index = static_cast<uint64_t>(st.st_ino);
  return identity;
}

// Sets |*target| to what |path| names after the links that its last
// component is, dangling ones too: the name that opening the path for
// writing creates or cuts. Stops after the system's count of links.
// Returns false when a link cannot be read.
bool follow_links(const std::string& path, std::string* target) {
  *target = path;
  for (int links = 0; links < kMaxLinks; ++links) {
    struct stat st;
    if (lstat(target->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t length = readlink(target->c_str(), &link[0], link.size());
    if (length < 0 || static_cast<size_t>(length) >= link.size()) return false;
    link.resize(static_cast<size_t>(length));
    const size_t slash = target->rfind('/');
    // A relative link is taken from the link's own directory.
    if ((!link.empty() && link[0] == '/') || slash == std::string::npos) {
      *target = link;
    } else {
      target->resize(slash + 1);
      *target += link;
    }
  }
  return true;
}

// Opens |path| with |flags|, again when a signal interrupts it; a file that
// it creates may be read and written by all that the umask lets. Returns
// the descriptor, or -1.
int open_retrying(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::string display_path(const NativePath& path) { return path; }

bool names_working_directory_file(const NativePath& path, const char* name) {
  std::string target;
  if (!follow_links(path, &target)) return false;
  const size_t slash = target.rfind('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base != name) return false;
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : target.substr(0, slash);
  FileIdentity here;
  FileIdentity there;
  return identity_of(".", &here) && identity_of(directory, &there) && same_file(here, there);
}

bool identity_of(const NativePath& path, FileIdentity* identity) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  *identity = identity_of_stat(st);
  return true;
}

// A file has no streams here: a ":" is part of a name.
bool identity_of_written_file(const NativePath& path, FileIdentity* identity) {
  return identity_of(path, identity);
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
  *identity = identity_of_stat(st);
  return true;
}

void InputFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::open(const NativePath& path, bool* created) {
  // O_EXCL creates the file only where nothing is, not even a link: then
  // it is the run's own for certain.
  int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
  *created = fd >= 0;
  if (fd < 0) {
    // Something is there, or nothing can be: opened through links as
    // before, a dangling one creating its target.
    struct stat before;
    *created = stat(path.c_str(), &before) != 0;
    fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
  }
  struct stat st;
  path_ = path;
  fd_ = fd;
  regular_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  created_ = *created;
  return true;
}

bool OutputFile::identity(FileIdentity* identity) const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
  *identity = identity_of_stat(st);
  return true;
}

bool OutputFile::remove_created() {
  bool removed = false;
  std::string target;
  struct stat opened;
  struct stat named;
  if (created_ && fd_ >= 0 && follow_links(path_, &target) && fstat(fd_, &opened) == 0 &&
      lstat(target.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
      same_file(identity_of_stat(opened), identity_of_stat(named))) {
    removed = unlink(target.c_str()) == 0;
  }
  if (fd_ >= 0) close();
  return removed;
}

bool OutputFile::write(std::string_view data) {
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

bool TextFile::load(InputFile* file, bool may_map) {
  const uint64_t size = file->size();
  if (may_map && mapping_ == nullptr && g_mapped == nullptr && file->seekable() && size > 0 &&
      size <= kMaxMapped) {
    void* const mapping =
        mmap(nullptr, static_cast<size_t>(size), PROT_READ,
             MAP_PRIVATE | (size <= kMaxPopulated ? MAP_POPULATE : 0), file->fd_, 0);
    if (mapping != MAP_FAILED) {
      mapping_ = mapping;
      mapped_size_ = static_cast<size_t>(size);
      g_page_size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
      g_mapped = static_cast<char*>(mapping);
      g_mapped_size = mapped_size_;
      g_mapped_failed = 0;
      struct sigaction on_bus = {};
      on_bus.sa_sigaction = on_bus_error;
      on_bus.sa_flags = SA_SIGINFO;
      sigemptyset(&on_bus.sa_mask);
      sigaction(SIGBUS, &on_bus, &g_old_bus);
      const char* const bytes = static_cast<const char*>(mapping);
      const void* const end = std::memchr(bytes, kEndOfText, mapped_size_);
      text_ = std::string_view(
          bytes, end ? static_cast<size_t>(static_cast<const char*>(end) - bytes) : mapped_size_);
      return true;
    }
  }
  if (!read_text(file, size, &bytes_)) return false;
  text_ = view_of(bytes_);
  return true;
}

bool TextFile::failed() const { return mapping_ != nullptr && g_mapped_failed != 0; }

TextFile::~TextFile() {
  if (mapping_ == nullptr) return;
  sigaction(SIGBUS, &g_old_bus, nullptr);
  g_mapped = nullptr;
  g_mapped_size = 0;
  munmap(mapping_, mapped_size_);
}

}  // namespace varloom
