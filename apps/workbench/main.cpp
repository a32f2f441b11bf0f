#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include "command_line/console_output_win32.h"
#endif

#include "apps/workbench/workbench_main.h"

int main(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  tessaline::Utf8StandardStream outBuffer(STD_OUTPUT_HANDLE), errBuffer(STD_ERROR_HANDLE);
  std::ostream out(&outBuffer), err(&errBuffer);
  err << std::unitbuf;
  return tessaline::workbench::runWorkbench(tessaline::utf8Arguments(), out, err);
#else
  return tessaline::workbench::runWorkbench({argv + 1, argv + argc}, std::cout, std::cerr);
#endif
}
