#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "apps/cli/command_line.h"

namespace tessaline::testing {

// One run of the command line, with what it printed on each stream.
struct CliRun {
  int status;
  std::string out, err;
};

inline CliRun runCli(std::vector<std::string> arguments) {
  std::ostringstream out, err;
  const int status = runCommandLine(arguments, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace tessaline::testing
