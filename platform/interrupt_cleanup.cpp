#include "platform/interrupt_cleanup.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

namespace tessaline::platform {
namespace {

// The one piece of process-wide state of the file layer: a signal handler can reach nothing
// else. Each slot holds one temporary name; a slot is claimed, filled, then published, so the
// handler only ever reads complete names.
enum SlotState : int { kFree, kFilling, kActive };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX]{};
};

constexpr int kSlots = 16;  // conversions running at once in one process
// Zero from the start, with no code to run at startup: that code touched a page per slot.
constinit std::array<Slot, kSlots> slots{};

constexpr std::array<int, 3> kInterrupts = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeTemporariesAndEnd(int signal) {
  removeRegisteredTemporaries();
  // The handler was reset on entry (SA_RESETHAND) and the signal is blocked until it returns:
  // raised again, it ends the process with the signal's own status once the handler is done.
  ::raise(signal);
}

}  // namespace

void removeRegisteredTemporaries() {
  // Files first, then the private folders that held them.
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) == kActive)
      ::unlink(slot.path);
  }
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) == kActive)
      ::rmdir(slot.path);
  }
}

void removeTemporariesOnInterrupt() {
  for (const int signal : kInterrupts) {
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
      continue;
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndEnd;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int other : kInterrupts)
      sigaddset(&action.sa_mask, other);  // one cleanup at a time
    ::sigaction(signal, &action, nullptr);
  }
}

int registerTemporary(const char* path) {
  const std::size_t length = std::strlen(path);
  if (length >= PATH_MAX)
    return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) {
      std::memcpy(slots[i].path, path, length + 1);
      slots[i].state.store(kActive, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

void forgetTemporary(int slot) {
  if (slot >= 0 && slot < kSlots)
    slots[static_cast<std::size_t>(slot)].state.store(kFree, std::memory_order_release);
}

}  // namespace tessaline::platform
