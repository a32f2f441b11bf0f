#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "analyse/analyse_command_line.h"
#include "platform/interrupt_cleanup.h"

int main(int argc, char** argv) {
  // A write past the file-size limit must fail with an error we report, not end the process.
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // An interrupt while an output is being written leaves no temporary file behind.
  tessaline::platform::removeTemporariesOnInterrupt();
  return tessaline::runAnalyseCommandLine({argv + 1, argv + argc}, std::cout, std::cerr,
                                          ::isatty(STDERR_FILENO) == 1);
}
