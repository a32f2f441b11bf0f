#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "apps/workbench/system.h"

extern char** environ;

namespace tessaline::workbench {
namespace {

// Set by the signal handler alone: the one piece of process-wide state a signal needs.
volatile sig_atomic_t interruptSeen = 0;

extern "C" void onInterrupt(int) {
  interruptSeen = 1;
}

}  // namespace

std::string openInBrowser(const std::string& address) {
  // The address is one argument of xdg-open's own; no shell ever reads it.
  std::string program = "xdg-open";
  std::string argument = address;
  char* arguments[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  const int error = posix_spawnp(&child, "xdg-open", nullptr, nullptr, arguments, environ);
  if (error != 0)
    return std::string("cannot start xdg-open: ") + std::strerror(error);
  // xdg-open returns once the browser has the address; collect it on the side so that it leaves
  // no zombie and the program goes on at once.
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

void catchInterrupts() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    // A signal the process was started ignoring (nohup) stays ignored.
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
      continue;
    sigaction(signal, &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

bool interrupted() {
  return interruptSeen != 0;
}

}  // namespace tessaline::workbench
