#pragma once

#include <cstddef>
#include <span>

namespace tessaline::platform {

// Fills bytes from the system's cryptographic random source (getrandom on Linux, the system's
// preferred generator on Windows), for secrets such as an access token. False when the source
// failed; the bytes are then not to be used.
bool secureRandomBytes(std::span<std::byte> bytes);

}  // namespace tessaline::platform
