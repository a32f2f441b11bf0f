/*
 * Decides whether output paths lead to the same file. Each path becomes a record with its
 * normalised absolute form, compared as text, and its folder and name, used for asking the file
 * system. The text comparison comes first, so equal spellings match even when nothing exists yet.
 * For a list, the records are built once and each is compared with those before it.
 */
#include "cli/shared_outputs.h"

#include <filesystem>
#include <system_error>

namespace tessaline {
namespace {

namespace fs = std::filesystem;

// Our paths are UTF-8 on every system.
fs::path pathOf(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

bool sameName(const fs::path& a, const fs::path& b) {
#ifdef _WIN32
  // Windows file names ignore letter case.
  auto lower = [](std::wstring s) {
    for (wchar_t& c : s) {
      if (c >= L'A' && c <= L'Z')
        c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return s;
  };
  return lower(a.native()) == lower(b.native());
#else
  return a == b;
#endif
}

bool equivalentOnDisk(const fs::path& a, const fs::path& b) {
  // equivalent reports a missing path through error instead of throwing, and that counts as not
  // the same.
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

struct Output {
  fs::path normal;  // absolute and lexically normal
  fs::path folder;
  fs::path name;
  bool onDisk;  // may be looked up on disk
};

Output outputOf(const std::string& text) {
  Output output;
  output.onDisk = text.find('\0') == std::string::npos;
  const fs::path path = pathOf(text.substr(0, text.find('\0')));
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  output.normal = (error ? path : absolute).lexically_normal();
  // A bare "x.mid" has an empty parent, which could not be looked up, so "." stands for it.
  output.folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  output.name = path.filename();
  return output;
}

bool sameFile(const Output& a, const Output& b) {
  if (a.normal == b.normal)
    return true;
  if (!a.onDisk || !b.onDisk)
    return false;
  const fs::path fileA = a.folder / a.name;
  const fs::path fileB = b.folder / b.name;
  if (equivalentOnDisk(fileA, fileB))
    return true;
  // Covers files not yet written: "out/x.mid" and "link/x.mid" match when link leads to out.
  return sameName(a.name, b.name) && equivalentOnDisk(a.folder, b.folder);
}

}  // namespace

bool nameSameFile(const std::string& a, const std::string& b) {
  return sameFile(outputOf(a), outputOf(b));
}

std::vector<std::optional<std::size_t>> findSharedOutputs(const std::vector<std::string>& outputs) {
  std::vector<Output> seen;
  seen.reserve(outputs.size());
  for (const std::string& output : outputs)
    seen.push_back(outputOf(output));

  std::vector<std::optional<std::size_t>> earlier(outputs.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Stops at the first match, so three equal paths give nothing, 0, 0.
    for (std::size_t j = 0; j < i && !earlier[i]; ++j) {
      if (sameFile(seen[i], seen[j]))
        earlier[i] = j;
    }
  }
  return earlier;
}

}  // namespace tessaline
