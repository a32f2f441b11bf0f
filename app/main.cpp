#include <csignal>

#include "app/converter_dialog.h"

int main(int argc, char** argv) {
  // A write past the file-size limit must fail with an error we report, not end the process.
#ifdef SIGXFSZ  // POSIX only; Windows has no file-size signal
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  tessaline::app::CConverterApp application(argc, argv);
  return application.initInstance();
}
