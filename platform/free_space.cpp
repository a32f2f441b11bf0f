/*
 * Finds the folder part of path and asks statvfs about its file system.
 */
#include "platform/free_space.h"

#include <sys/statvfs.h>

namespace tessaline::platform {

std::optional<std::uint64_t> freeBytesBeside(const std::string& path) {
  const auto slash = path.find_last_of('/');
  // Keeping the slash makes "/x.mid" give "/", not an empty name.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace tessaline::platform
