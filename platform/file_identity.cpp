#include "platform/file_identity.h"

#include <system_error>

namespace tessaline {
namespace {

namespace fs = std::filesystem;

// Our paths are UTF-8 on every system.
fs::path pathOf(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

#ifdef _WIN32
// Windows file names ignore letter case.
fs::path lowerCase(const fs::path& path) {
  std::wstring text = path.native();
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z')
      c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

// The extended-length and device forms name the files the plain path names: "\\?\C:\x" is
// "C:\x", "\\?\UNC\server\share" is "\\server\share".
fs::path withoutExtendedPrefix(const fs::path& path) {
  const std::wstring& text = path.native();
  if (text.size() < 6 ||
      (text.compare(0, 4, L"\\\\?\\") != 0 && text.compare(0, 4, L"\\\\.\\") != 0))
    return path;
  const std::wstring rest = text.substr(4);
  if (rest.size() >= 4 && lowerCase(rest.substr(0, 4)).native() == L"unc\\")
    return L"\\" + rest.substr(3);
  if (rest[1] == L':')
    return rest;
  return path;
}
#endif

}  // namespace

FileIdentity::FileIdentity(const std::string& text) {
  const bool reachable = text.find('\0') == std::string::npos;
  const fs::path path = pathOf(text.substr(0, text.find('\0')));
#ifdef _WIN32
  // fs::absolute would take "\\?\C:\x" for a path relative to the current drive.
  const fs::path plain = withoutExtendedPrefix(path);
#else
  const fs::path& plain = path;
#endif
  std::error_code error;
  fs::path absolute = fs::absolute(plain, error);
  if (error)
    absolute = plain;
  if (reachable) {
    onDisk_ = path;
    // Follows the links of every part that exists: a linked folder, a linked file.
    const fs::path resolved = fs::weakly_canonical(absolute, error);
    if (!error)
      absolute = resolved;
#ifdef _WIN32
    // Link counts are not told reliably on every Windows file system (nor under wine): any
    // existing file may have another name.
    hardLinked_ = fs::is_regular_file(path, error) && !error;
#else
    hardLinked_ = fs::is_regular_file(path, error) && !error &&
                  fs::hard_link_count(path, error) > 1 && !error;
#endif
  }
#ifdef _WIN32
  key_ = lowerCase(absolute.lexically_normal()).native();
#else
  key_ = absolute.lexically_normal().native();
#endif
}

bool FileIdentity::sameFileAs(const FileIdentity& other) const {
  if (key_ == other.key_)
    return true;
  // Other names of one file only the system can tell.
  std::error_code error;
  return hardLinked_ && other.hardLinked_ && fs::equivalent(onDisk_, other.onDisk_, error) &&
         !error;
}

std::vector<std::optional<std::size_t>> findSharedOutputs(const std::vector<std::string>& outputs) {
  std::vector<FileIdentity> seen;
  seen.reserve(outputs.size());
  for (const std::string& output : outputs)
    seen.emplace_back(output);

  std::vector<std::optional<std::size_t>> earlier(outputs.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    for (std::size_t j = 0; j < i && !earlier[i]; ++j) {
      if (seen[i].sameFileAs(seen[j]))
        earlier[i] = j;
    }
  }
  return earlier;
}

}  // namespace tessaline
