/*
 * Splits a command line into options and files in one pass from left to right. Each argument is
 * first classed as file, end marker or option; an option is then cut into name and value, looked
 * up among the known ones and checked against how it takes its value. The first usage error ends
 * the scan, leaving what was gathered so far in the result.
 */
#include "command_line/option_scanner.h"

#include <algorithm>

namespace tessaline {

ScannedArguments scanArguments(const std::vector<std::string>& arguments,
                               std::span<const KnownOption> known,
                               std::span<const std::string_view> shortWithValue) {
  ScannedArguments scanned;
  bool filesOnly = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // The size test makes "-" and an empty argument files.
    if (filesOnly || argument.size() < 2 || argument[0] != '-') {
      scanned.files.push_back(argument);
      continue;
    }
    if (argument == "--") {
      filesOnly = true;
      continue;
    }
    ScannedOption option{argument, std::nullopt};
    const auto joined =
        std::find_if(shortWithValue.begin(), shortWithValue.end(), [&](std::string_view name) {
          // The argument must be longer than the name, so "-o" alone still takes the next
          // argument. This comes before the search for '=', so "-oa=b" gives the value "a=b".
          return argument.size() > name.size() && argument.starts_with(name);
        });
    if (joined != shortWithValue.end()) {
      option.name = std::string(*joined);
      option.value = argument.substr(joined->size());
    } else if (const auto equals = argument.find('=');
               argument.starts_with("--") && equals != std::string::npos) {
      option.name = argument.substr(0, equals);
      option.value = argument.substr(equals + 1);
    }

    const auto declared =
        std::find_if(known.begin(), known.end(),
                     [&](const KnownOption& candidate) { return candidate.name == option.name; });
    if (declared == known.end()) {
      scanned.usageError = "unknown option '" + argument + "'";
      return scanned;
    }
    if (declared->value == OptionValue::none && option.value) {
      scanned.usageError = "option '" + option.name + "' takes no value";
      return scanned;
    }
    if (declared->value == OptionValue::required && !option.value) {
      if (i + 1 >= arguments.size()) {
        scanned.usageError = "option '" + option.name + "' needs a value";
        return scanned;
      }
      // Advancing i keeps the value from being scanned again, so even "--" or "-5" is taken as it
      // stands.
      option.value = arguments[++i];
    }
    scanned.options.push_back(std::move(option));
  }
  return scanned;
}

}  // namespace tessaline
