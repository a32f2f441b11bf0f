#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "analyser/dat_name.h"

namespace tessaline {

// Exit statuses of tessaline-analyse, those of tessaline-cli.
inline constexpr int kExitAnalysed = 0;        // every file analysed
inline constexpr int kExitAnalysisFailed = 1;  // some file failed or was refused
inline constexpr int kExitAnalyseUsage = 2;    // a usage error: nothing done

// Audio this long (in seconds, as the file declares it) or longer shows a progress line.
inline constexpr double kProgressMinSeconds = 5.0;

// Runs tessaline-analyse with its arguments (without the program name). Outcomes go to out,
// failures and usage errors to err; a progress line goes to err only when errIsTerminal.
// Returns the exit status.
int runAnalyseCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                          std::ostream& err, bool errIsTerminal);

}  // namespace tessaline
