#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tessaline {

// For each output path, the index of the first earlier one that names the same file, or nothing.
// Two paths name the same file when they are equal once made absolute and normal ("x.mid",
// "./x.mid"), when both exist as one file (a hard link, a linked folder), or when they put the same
// name into one existing folder. Paths that cannot reach the system (a NUL byte) compare as text.
std::vector<std::optional<std::size_t>> findSharedOutputs(const std::vector<std::string>& outputs);

// Whether two paths name the same file, by the same rules.
bool nameSameFile(const std::string& a, const std::string& b);

}  // namespace tessaline
