/*
 * Sets how long a waiter watches, from the processors this process may run on, and on Windows
 * supplies the address wait and wake behind sleepWhile and wakeAll.
 */
#include "parallel/wait.h"

#ifdef __linux__
#include <sched.h>
#endif
#ifdef _WIN32
#include <windows.h>
#endif

#include <thread>

namespace tessaline::parallel {
namespace {

unsigned processorsToRunOn() noexcept {
  unsigned processors = std::thread::hardware_concurrency();
#ifdef __linux__
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
    processors = static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
  // May be 0 when the count is unknown; watchTime then watches for 300 microseconds, as with
  // several.
  return processors;
}

}  // namespace

std::chrono::microseconds watchTime() noexcept {
  // Yielding while watching made conversions slower: the other side is on another processor.
  static const std::chrono::microseconds watch(processorsToRunOn() == 1 ? 0 : 300);
  return watch;
}

#ifdef _WIN32
void detail::sleepOnAddress(const void* address, const void* expected, std::size_t size) noexcept {
  // Can return without a change, so awaitUntil loads the word again after it.
  WaitOnAddress(const_cast<void*>(address), const_cast<void*>(expected), size, INFINITE);
}

void detail::wakeAllOnAddress(const void* address) noexcept {
  WakeByAddressAll(const_cast<void*>(address));
}
#endif

}  // namespace tessaline::parallel
