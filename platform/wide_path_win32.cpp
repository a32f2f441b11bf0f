#include "platform/wide_path_win32.h"

#include <windows.h>

#include "platform/input_file.h"

namespace tessaline::platform {

std::optional<std::wstring> widePath(const std::string& path) {
  if (path.empty() || path.size() >= kMaxPathBytes || path.find('\0') != std::string::npos)
    return std::nullopt;
  // Shorter than kMaxPathBytes, so the sizes fit an int.
  const int bytes = static_cast<int>(path.size());
  const int units =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), bytes, nullptr, 0);
  if (units <= 0)
    return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), bytes, wide.data(),
                            units) != units)
    return std::nullopt;
  return wide;
}

}  // namespace tessaline::platform
