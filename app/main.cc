#include "app/run.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

// The C runtime of MinGW would expand wildcards in the arguments; paths are
// used as given.
int _dowildcard = 0;
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  // Messages end in a bare line feed on every platform.
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  return varloom::run(argc, argv);
}
