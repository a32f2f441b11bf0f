/*
 * Fills the span from the system's preferred generator piece by piece, stopping at the first
 * failure.
 */
#include "platform/secure_random.h"

#include <windows.h>

#include <algorithm>
// After windows.h, which it needs.
#include <bcrypt.h>

namespace tessaline::platform {

bool secureRandomBytes(std::span<std::byte> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // The count is a ULONG, narrower than size_t, so pieces stop at 1 MiB: 2.5 MiB takes three
    // calls.
    const ULONG part = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data() + done),
                                        part, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return false;
    done += part;
  }
  return true;
}

}  // namespace tessaline::platform
