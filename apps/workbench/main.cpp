#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include "command_line/console_output_win32.h"
#endif

#include "apps/workbench/workbench_main.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  tessaline::Utf8StandardStream outBuffer(STD_OUTPUT_HANDLE), errBuffer(STD_ERROR_HANDLE);
  std::ostream out(&outBuffer), err(&errBuffer);
  err << std::unitbuf;
  return tessaline::workbench::runWorkbench(tessaline::utf8Arguments(), out, err);
#else
#ifdef __GLIBC__
  // Each conversion makes and frees tables that grow with the recording. By default the C library
  // raises its threshold for mapping large blocks to the largest one freed, and keeps later blocks
  // of that size in its heaps once they are freed; a fixed threshold returns them to the system,
  // so that a long recording's tables do not stay resident after their conversion.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
  return tessaline::workbench::runWorkbench({argv + 1, argv + argc}, std::cout, std::cerr);
#endif
}
