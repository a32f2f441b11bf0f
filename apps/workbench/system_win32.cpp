#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <atomic>

#include "apps/workbench/system.h"

namespace tessaline::workbench {
namespace {

// Set by the console's handler thread alone: the one piece of process-wide state it needs.
std::atomic<bool> interruptSeen{false};

BOOL WINAPI onConsoleEvent(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    interruptSeen = true;
    // After a close the system ends the process once this returns: give the main loop the time
    // to remove the temporary folder.
    if (event == CTRL_CLOSE_EVENT)
      Sleep(2000);
    return TRUE;
  }
  return FALSE;
}

std::wstring wide(const std::string& text) {
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

}  // namespace

std::string openInBrowser(const std::string& address) {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32)
    return "the system could not open the default browser (error " + std::to_string(result) + ")";
  return {};
}

void catchInterrupts() {
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool interrupted() {
  return interruptSeen;
}

}  // namespace tessaline::workbench
