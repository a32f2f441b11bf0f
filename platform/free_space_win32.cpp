/*
 * Widens path, cuts it to its folder and asks Windows what the calling user may still write there.
 */
#include "platform/free_space.h"

#include <windows.h>

#include "platform/wide_path_win32.h"

namespace tessaline::platform {

std::optional<std::uint64_t> freeBytesBeside(const std::string& path) {
  const auto wide = widePath(path);
  if (!wide)
    return std::nullopt;
  const auto separator = wide->find_last_of(L"\\/:");
  // The separator stays: "C:\x" gives the root "C:\", where "C:" would mean the drive's current
  // folder.
  std::wstring folder = separator == std::wstring::npos ? L"." : wide->substr(0, separator + 1);
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(unlimitedPath(folder).c_str(), &available, nullptr, nullptr))
    return std::nullopt;
  return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace tessaline::platform
