// Runs a command many times in a row and prints the CPU time and the minor
// page faults of those runs alone, without the cost of starting them from a
// large process such as a Python interpreter:
//
//   spawn_loop RUNS DIR COMMAND [ARG...]
//
// Each run starts in DIR with standard input and output on /dev/null. Prints
// "<user+system seconds> <minor faults> <user seconds> <system seconds>
// <peak resident KiB>": the sums over the runs, and the largest peak of one
// run. A child's peak counts what its parent had when it started, so this
// program is small and linked statically: its own few pages are all that
// the peak carries over. Exits 1 when a run fails.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: spawn_loop RUNS DIR COMMAND [ARG...]\n");
    return 2;
  }
  const long runs = std::strtol(argv[1], nullptr, 10);
  if (chdir(argv[2]) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  double user = 0;
  double system = 0;
  long faults = 0;
  long peak = 0;
  for (long i = 0; i < runs; ++i) {
    pid_t pid;
    if (posix_spawn(&pid, argv[3], &actions, nullptr, argv + 3, environ) != 0) {
      std::perror(argv[3]);
      return 1;
    }
    int status;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "%s failed\n", argv[3]);
      return 1;
    }
    user += static_cast<double>(usage.ru_utime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
    system += static_cast<double>(usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
    faults += usage.ru_minflt;
    if (usage.ru_maxrss > peak) peak = usage.ru_maxrss;
  }
  std::printf("%.6f %ld %.6f %.6f %ld\n", user + system, faults, user, system, peak);
  return 0;
}
