#pragma once

#include <string>

namespace tessaline {

// The analysis's default name: FILE with the extension of its last path component replaced by
// ".dat" (or ".dat" appended when it has none).
std::string defaultDatPath(const std::string& audioPath);

}  // namespace tessaline
