#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// shellapi.h builds on windows.h
#include <shellapi.h>

#include "cli/console_output_win32.h"
#endif

#include "cli/command_line.h"
#include "platform/interrupt_cleanup.h"

namespace {

// The arguments after the program name, as UTF-8 (the encoding the converter works in).
std::vector<std::string> argumentsOf(int argc, char** argv) {
#ifdef _WIN32
  // argv is in the console's code page there; the wide command line has every name intact.
  (void)argc;
  (void)argv;
  std::vector<std::string> arguments;
  int count = 0;
  if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) {
      const int bytes =
          ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
      std::string utf8(static_cast<std::size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
      if (bytes > 1) {
        ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8.data(), bytes, nullptr, nullptr);
      }
      arguments.push_back(std::move(utf8));
    }
    ::LocalFree(wide);
  }
  return arguments;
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
