// The converter's run sequence.
#ifndef VARLOOM_APP_RUN_H_
#define VARLOOM_APP_RUN_H_

#include "io/path.h"

namespace varloom {

// Runs the program for its command line: answers -V or -v with the banner,
// refuses a wrong command line with the usage, or converts the map file
// argv[1] into the variable list argv[2], with "varloom.def" and "remove.def"
// of the working directory. Messages go to standard error, nothing to
// standard output. Returns the exit status: 0 after the banner or a finished
// conversion, 1 after the first failure, whose message has been printed.
int run(int argc, const NativeChar* const* argv);

}  // namespace varloom

#endif  // VARLOOM_APP_RUN_H_
