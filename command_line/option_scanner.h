#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline {

// How an option takes its value.
enum class OptionValue {
  none,      // a flag: --force
  required,  // the next argument, or after '=': --tempo 97.5, --tempo=97.5
  attached,  // only after '=', and may be left out: --render, --render=FILE
};

struct KnownOption {
  std::string_view name;
  OptionValue value;
};

// One option of a command line, as the user gave it.
struct ScannedOption {
  std::string name;                  // "--tempo"
  std::optional<std::string> value;  // as given, or nothing when it was left out
};

// The arguments of one of our programs, split into options and files the same way for every
// program: an option's value is the next argument as it stands or follows '=', "--" ends the
// options, and "-" alone is a file (standard input by convention). Short options named in
// shortWithValue take their value joined on too ("-oOUT").
struct ScannedArguments {
  std::vector<ScannedOption> options;  // in the order given
  std::vector<std::string> files;
  std::optional<std::string> usageError;  // the first one found; nothing after it is scanned
};

ScannedArguments scanArguments(const std::vector<std::string>& arguments,
                               std::span<const KnownOption> known,
                               std::span<const std::string_view> shortWithValue = {});

}  // namespace tessaline
