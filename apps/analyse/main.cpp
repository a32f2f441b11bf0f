#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include "command_line/console_output_win32.h"
#else
#include <unistd.h>
#endif

#include "apps/analyse/analyse_command_line.h"
#include "platform/interrupt_cleanup.h"

int main(int argc, char** argv) {
  // A write past the file-size limit must fail with an error we report, not end the process.
#ifdef SIGXFSZ  // POSIX only; Windows has no file-size signal
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // An interrupt while an output is being written leaves no temporary file behind.
  tessaline::platform::removeTemporariesOnInterrupt();
#ifdef _WIN32
  (void)argc;
  (void)argv;
  // The messages are UTF-8: a console shows them through its wide-character interface, a file or
  // a pipe receives the bytes. The progress line erases itself, so it needs a console that acts
  // on terminal sequences.
  tessaline::Utf8StandardStream outBuffer(STD_OUTPUT_HANDLE), errBuffer(STD_ERROR_HANDLE);
  std::ostream out(&outBuffer), err(&errBuffer);
  err << std::unitbuf;  // as std::cerr: errors show at once
  if (outBuffer.isConsole())
    out << std::unitbuf;  // someone is watching: each outcome as it comes
  return tessaline::runAnalyseCommandLine(tessaline::utf8Arguments(), out, err,
                                          errBuffer.showsTerminalSequences());
#else
  return tessaline::runAnalyseCommandLine({argv + 1, argv + argc}, std::cout, std::cerr,
                                          ::isatty(STDERR_FILENO) == 1);
#endif
}
