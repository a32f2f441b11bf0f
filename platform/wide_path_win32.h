#pragma once

#include <optional>
#include <string>

namespace tessaline::platform {

// The name the system is asked about for a UTF-8 path, or nothing when the system must not be
// asked at all: an empty path, a NUL inside (it would cut the name short of the one that was
// checked), kMaxPathBytes bytes or more, or bytes that are not valid UTF-8.
std::optional<std::wstring> widePath(const std::string& path);

}  // namespace tessaline::platform
