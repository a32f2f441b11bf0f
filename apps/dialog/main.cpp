#include <csignal>
#include <iostream>
#include <string_view>

#include "apps/dialog/converter_dialog.h"
#include "platform/interrupt_cleanup.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: Tessaline [OPTION]\n"
    "Opens the converter dialog: pick a DAT analysis file, choose the settings and convert it\n"
    "to a Standard MIDI File written beside it.\n"
    "\n"
    "  --help                  show this text\n"
    "  --version               show the version\n"
    "\n"
    "Qt's own options (for example '-platform offscreen') are accepted as well.\n";

// Answers --help and --version before the toolkit starts, so that they work without a display.
// Returns true when one was answered.
bool answeredInformationOption(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help") {
      std::cout << kUsage << std::flush;
      return true;
    }
    if (argument == "--version") {
      std::cout << "Tessaline " << TESSALINE_VERSION << std::endl;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (answeredInformationOption(argc, argv)) {
    return std::cout ? 0 : 1;
  }
  // A write past the file-size limit must fail with an error we report, not end the process.
#ifdef SIGXFSZ  // POSIX only; Windows has no file-size signal
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // An interrupt while an output is being written leaves no temporary file behind.
  tessaline::platform::removeTemporariesOnInterrupt();
  tessaline::app::CConverterApp application(argc, argv);
  return application.initInstance();
}
