#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include "command_line/console_output_win32.h"
#endif

#include "apps/cli/command_line.h"
#include "platform/interrupt_cleanup.h"

namespace {

// The arguments after the program name, as UTF-8 (the encoding the converter works in).
std::vector<std::string> argumentsOf(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  return tessaline::utf8Arguments();
#else
  return {argv + 1, argv + argc};
#endif
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit must fail with an error we report, not end the process.
#ifdef SIGXFSZ  // POSIX only; Windows has no file-size signal
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // An interrupt while an output is being written leaves no temporary file behind.
  tessaline::platform::removeTemporariesOnInterrupt();
#ifdef _WIN32
  // The messages are UTF-8: a console shows them through its wide-character interface, a file or
  // a pipe receives the bytes.
  tessaline::Utf8StandardStream outBuffer(STD_OUTPUT_HANDLE), errBuffer(STD_ERROR_HANDLE);
  std::ostream out(&outBuffer), err(&errBuffer);
  err << std::unitbuf;  // as std::cerr: errors show at once
  if (outBuffer.isConsole())
    out << std::unitbuf;  // someone is watching: each outcome as it comes
  return tessaline::runCommandLine(argumentsOf(argc, argv), out, err);
#else
  return tessaline::runCommandLine(argumentsOf(argc, argv), std::cout, std::cerr);
#endif
}
