#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessaline::platform {

// The bytes that an unprivileged writer may still put into the folder that holds path (the file
// itself need not exist), or nothing when the system cannot tell.
std::optional<std::uint64_t> freeBytesBeside(const std::string& path);

}  // namespace tessaline::platform
