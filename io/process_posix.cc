// The POSIX half of io/process.h.
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifdef __linux__
#include <sys/auxv.h>
#endif

#include "io/process.h"

namespace varloom {

void open_missing_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: |fd| itself, those below it being open.
    if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0) return;
  }
}

void ignore_write_signals() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

uint64_t random_seed() {
  uint64_t seed = 0;
#ifdef __linux__
  // Sixteen random bytes that the kernel gives every new program.
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the kernel's address of them, as getauxval gives it
  if (const auto* bytes = reinterpret_cast<const unsigned char*>(getauxval(AT_RANDOM))) {
    std::memcpy(&seed, bytes, sizeof(seed));
    return seed;
  }
#endif
  struct timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  seed = static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(now.tv_sec) << 30 ^
         static_cast<uint64_t>(getpid()) << 48 ^ reinterpret_cast<uintptr_t>(&seed);
  return seed;
}

}  // namespace varloom
