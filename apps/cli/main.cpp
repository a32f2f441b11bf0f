/*
 * Hands the process arguments to runCommandLine by way of runProgram; the callback's last argument
 * is ignored.
 */
#include "apps/cli/command_line.h"
#include "command_line/program_main.h"

int main(int argc, char** argv) {
  return tessaline::runProgram(
      argc, argv,
      [](const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, bool) {
        return tessaline::runCommandLine(arguments, out, err);
      });
}
