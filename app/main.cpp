#include <csignal>

#include "app/converter_dialog.h"
#include "platform/interrupt_cleanup.h"

int main(int argc, char** argv) {
  // A write past the file-size limit must fail with an error we report, not end the process.
#ifdef SIGXFSZ  // POSIX only; Windows has no file-size signal
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // An interrupt while an output is being written leaves no temporary file behind.
  tessaline::platform::removeTemporariesOnInterrupt();
  tessaline::app::CConverterApp application(argc, argv);
  return application.initInstance();
}
