// Paths as the platform's file functions take them.
#ifndef VARLOOM_IO_PATH_H_
#define VARLOOM_IO_PATH_H_

#include <string>

namespace varloom {

using NativeChar = char;
using NativePath = std::basic_string<NativeChar>;

// The path of one of the fixed file names, such as "varloom.def".
inline NativePath native_path(const char* name) { return NativePath(name); }

// The bytes that a message shows for |path|: the path as given.
inline std::string display_path(const NativePath& path) { return path; }

}  // namespace varloom

#endif  // VARLOOM_IO_PATH_H_
