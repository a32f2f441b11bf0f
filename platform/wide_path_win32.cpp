#include "platform/wide_path_win32.h"

#include <windows.h>

namespace tessaline::platform {

std::optional<std::wstring> widePath(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos)
    return std::nullopt;
  // Each UTF-16 unit takes at least one UTF-8 byte, so a longer text cannot fit, and every size
  // that gets past here fits an int.
  if (path.size() >= kMaxPathUnits * 3)
    return std::nullopt;
  const int bytes = static_cast<int>(path.size());
  const int units =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), bytes, nullptr, 0);
  if (units <= 0 || static_cast<std::size_t>(units) >= kMaxPathUnits)
    return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), bytes, wide.data(),
                            units) != units)
    return std::nullopt;
  return wide;
}

std::wstring extendedLengthForm(const std::wstring& fullPath) {
  if (fullPath.starts_with(L"\\\\?\\") || fullPath.starts_with(L"\\\\.\\"))
    return fullPath;
  if (fullPath.starts_with(L"\\\\"))  // \\server\share\...
    return L"\\\\?\\UNC\\" + fullPath.substr(2);
  return L"\\\\?\\" + fullPath;
}

std::wstring unlimitedPath(const std::wstring& path) {
  // The limit applies to the path the system resolves, so a short relative name in a deep
  // current folder can pass it too.
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0)
    return path;  // the system will refuse it in the same way
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed)
    return path;
  full.resize(length);
  return full.size() < kMaxPathUnits ? full : extendedLengthForm(full);
}

}  // namespace tessaline::platform
