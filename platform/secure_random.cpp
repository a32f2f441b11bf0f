/*
 * Fills the span from getrandom, looping until it is full or a call fails.
 */
#include "platform/secure_random.h"

#include <sys/random.h>

#include <cerrno>

namespace tessaline::platform {

bool secureRandomBytes(std::span<std::byte> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    // A call may deliver fewer bytes than asked.
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace tessaline::platform
