#include <cstdio>
#include <cstdlib>

#include "app/run.h"

namespace {

// Ends the process with |status|. A normal return would still destroy the
// static objects and run the exit handlers, none of which this program
// needs, at a cost; only a leak check wants them.
int finish(int status) {
#if defined(__SANITIZE_ADDRESS__)
  return status;
#else
  std::fflush(stderr);
  std::_Exit(status);
#endif
}

}  // namespace

#ifdef _WIN32
// The C runtime of MinGW would expand wildcards in the arguments; paths are
// used as given.
int _dowildcard = 0;

// Wide arguments, so that a path in any script reaches the file functions
// as typed. Standard error stays in text mode, as in every console program:
// each message line ends in CR LF there.
int wmain(int argc, wchar_t** argv) { return finish(varloom::run(argc, argv)); }
#else
int main(int argc, char** argv) { return finish(varloom::run(argc, argv)); }
#endif
