#include <csignal>

#include "app/converter_dialog.h"

int main(int argc, char** argv) {
  // A write past the file-size limit must fail with an error we report, not end the process.
  std::signal(SIGXFSZ, SIG_IGN);
  tessaline::app::CConverterApp application(argc, argv);
  return application.initInstance();
}
