#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tessaline {

// A command line's work: the arguments after the program name (UTF-8), where outcomes and
// errors go, and whether err is a terminal that can show a progress line. Returns the status.
using CommandLineRun = std::function<int(const std::vector<std::string>& arguments,
                                         std::ostream& out, std::ostream& err, bool errIsTerminal)>;

// What every program's main does around its command line, the same on each system: a write past
// the file-size limit fails with an error instead of ending the process, an interrupt leaves no
// temporary file behind, and the messages are UTF-8 (on Windows a console shows them through its
// wide-character interface, a file or a pipe receives the bytes).
int runProgram(int argc, char** argv, const CommandLineRun& run);

}  // namespace tessaline
