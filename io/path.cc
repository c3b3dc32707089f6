/*
 * Converts a path for display in two passes on Windows, one to measure and one to fill, and copies
 * it elsewhere.
 */
#include "io/path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace varloom {

std::string display_path(const NativePath& path) {
#ifdef _WIN32
  if (path.empty()) return std::string();
  const int wide = static_cast<int>(path.size());
  const int size = WideCharToMultiByte(CP_ACP, 0, path.data(), wide, nullptr, 0, nullptr, nullptr);
  // Should the conversion fail, one "?" stands for each wide character.
  if (size <= 0) return std::string(path.size(), '?');
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, path.data(), wide, &bytes[0], size, nullptr, nullptr);
  return bytes;
#else
  return path;
#endif
}

}  // namespace varloom
