// Every message the program prints, in one place.
#ifndef VARLOOM_APP_MESSAGES_H_
#define VARLOOM_APP_MESSAGES_H_

#include <string>

#include "io/path.h"
#include "io/status.h"

namespace varloom {

// The version banner, for -V and -v.
std::string banner();

// The usage, for one argument other than -V or -v.
std::string usage();

// For no argument, or three and more.
std::string invalid_parameters();

// The message of a failed step, naming the paths of the command line where
// it is about them.
std::string failure_message(const Status& status, const NativePath& map_path,
                            const NativePath& list_path);

}  // namespace varloom

#endif  // VARLOOM_APP_MESSAGES_H_
