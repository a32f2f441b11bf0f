#include "command_line/program_main.h"

#include <csignal>
#include <iostream>

#ifdef _WIN32
#include "command_line/console_output_win32.h"
#else
#include <unistd.h>
#endif

#include "platform/interrupt_cleanup.h"

namespace tessaline {

int runProgram(int argc, char** argv, const CommandLineRun& run) {
#ifdef SIGXFSZ  // POSIX only; Windows has no file-size signal
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  platform::removeTemporariesOnInterrupt();
#ifdef _WIN32
  (void)argc;
  (void)argv;
  Utf8StandardStream outBuffer(STD_OUTPUT_HANDLE), errBuffer(STD_ERROR_HANDLE);
  std::ostream out(&outBuffer), err(&errBuffer);
  err << std::unitbuf;  // as std::cerr: errors show at once
  if (outBuffer.isConsole())
    out << std::unitbuf;  // someone is watching: each outcome as it comes
  // A progress line erases itself, so it needs a console that acts on terminal sequences.
  return run(utf8Arguments(), out, err, errBuffer.showsTerminalSequences());
#else
  return run({argv + 1, argv + argc}, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
#endif
}

}  // namespace tessaline
