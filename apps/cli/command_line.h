#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tessaline {

// Exit statuses of tessaline-cli.
inline constexpr int kExitConverted = 0;   // every file converted
inline constexpr int kExitFileFailed = 1;  // some file failed or was refused
inline constexpr int kExitUsage = 2;       // a refused setting or a usage error: nothing done

// Runs tessaline-cli with its arguments (without the program name). Outcomes go to out
// (conversions) and err (refusals, failures, usage); the result is the exit status.
int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace tessaline
