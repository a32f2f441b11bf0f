#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessaline {

// Which file a path names, found once so that a run can compare many paths without asking the
// system again. Two paths name the same file when they are equal once made absolute and normal
// ("x.mid", "./x.mid"), when one leads to the other through links (a linked folder or file, a
// hard link), or when they put the same name into one existing folder (on Windows in any letter
// case, and "\\?\C:\x" names what "C:\x" names). Paths that cannot reach the system (a NUL byte)
// compare as text.
class FileIdentity {
 public:
  explicit FileIdentity(const std::string& path);
  bool sameFileAs(const FileIdentity& other) const;

 private:
  std::filesystem::path::string_type key_;  // absolute, existing links resolved, normal
  std::filesystem::path onDisk_;            // the path as given, for asking the system
  bool hardLinked_ = false;                 // an existing file that may have another name
};

// For each output path, the index of the first earlier one that names the same file, or nothing.
std::vector<std::optional<std::size_t>> findSharedOutputs(const std::vector<std::string>& outputs);

}  // namespace tessaline
