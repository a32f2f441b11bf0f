#include "platform/interrupt_cleanup.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <cstring>
#include <cwchar>

#include "platform/wide_path_win32.h"

namespace tessaline::platform {
namespace {

// A console's Ctrl-C, Ctrl-Break or closing runs the handler on a thread of its own while the
// program goes on. The temporary files are opened with FILE_SHARE_DELETE, so the handler can
// delete them while they are still being written: each goes when its handle closes, at the
// latest as the process ends. Each slot holds one name; a slot is claimed, filled, then
// published, so the handler only ever reads complete names.
enum SlotState : int { kFree, kFilling, kActive };

constexpr std::size_t kMaxUnits = 1024;  // with the terminating zero; longer names go unregistered

struct Slot {
  std::atomic<int> state{kFree};
  wchar_t path[kMaxUnits]{};
};

constexpr int kSlots = 16;  // conversions running at once in one process
// Zero from the start, with no code to run at startup: that code touched a page per slot.
constinit std::array<Slot, kSlots> slots{};

BOOL WINAPI removeTemporariesAndEnd(DWORD) {
  removeRegisteredTemporaries();
  return FALSE;  // the next handler, the system's own, ends the process as it would have
}

}  // namespace

void removeRegisteredTemporaries() {
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) == kActive)
      ::DeleteFileW(slot.path);
  }
}

void removeTemporariesOnInterrupt() {
  ::SetConsoleCtrlHandler(removeTemporariesAndEnd, TRUE);
}

int registerTemporary(const wchar_t* path) {
  const std::size_t length = std::wcslen(path);
  if (length >= kMaxUnits)
    return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) {
      std::memcpy(slots[i].path, path, (length + 1) * sizeof(wchar_t));
      slots[i].state.store(kActive, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

int registerTemporary(const char* path) {
  const auto wide = widePath(path);
  return wide ? registerTemporary(wide->c_str()) : -1;
}

void forgetTemporary(int slot) {
  if (slot >= 0 && slot < kSlots)
    slots[static_cast<std::size_t>(slot)].state.store(kFree, std::memory_order_release);
}

}  // namespace tessaline::platform
