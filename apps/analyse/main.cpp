/*
 * Hands the process arguments to runProgram, with runAnalyseCommandLine as the command.
 */
#include "apps/analyse/analyse_command_line.h"
#include "command_line/program_main.h"

int main(int argc, char** argv) {
  return tessaline::runProgram(argc, argv, tessaline::runAnalyseCommandLine);
}
