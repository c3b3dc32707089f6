// Paths as the platform's file functions take them: wide strings on
// Windows, which can name any file there, and bytes elsewhere.
#ifndef VARLOOM_IO_PATH_H_
#define VARLOOM_IO_PATH_H_

#include <string>

namespace varloom {

#ifdef _WIN32
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif
using NativePath = std::basic_string<NativeChar>;

// The path of one of the fixed, ASCII file names, such as "varloom.def".
inline NativePath native_path(const char* name) {
  NativePath path;
  for (; *name != '\0'; ++name) path += static_cast<NativeChar>(*name);
  return path;
}

// The bytes that a message shows for |path|. Elsewhere the path as given;
// on Windows the path in the ANSI code page, the bytes that a program's
// narrow argv would hold, with "?" for what that code page cannot spell.
std::string display_path(const NativePath& path);

// True when |path| names the file |name| of the working directory, whether
// that file exists or not: through "..", other spellings of the directory,
// and symbolic links, even dangling ones; on Windows also in other case,
// with backslashes or a drive letter. False when the directory |path| names
// cannot be examined.
bool names_working_directory_file(const NativePath& path, const char* name);

}  // namespace varloom

#endif  // VARLOOM_IO_PATH_H_
