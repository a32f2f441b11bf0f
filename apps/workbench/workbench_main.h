#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tessaline::workbench {

// Runs tessaline-workbench with its arguments (without the program name): the address or its
// usage errors go to out and err. Returns the exit status: 0 when it ended as asked (the last
// page closed, Ctrl-C), 1 when it could not start (a file that is not there, no port, no
// temporary folder), 2 a usage error.
int runWorkbench(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace tessaline::workbench
