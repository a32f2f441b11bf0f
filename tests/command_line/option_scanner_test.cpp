/*
 * Checks how scanArguments sorts arguments into options, files and a usage error. Each result is
 * flattened by describe into one string, so a case is just an argument list and the text expected
 * for it.
 */
#include "command_line/option_scanner.h"

#include <gtest/gtest.h>

namespace tessaline {
namespace {

constexpr KnownOption kKnown[] = {
    {"--force", OptionValue::none},
    {"--tempo", OptionValue::required},
    {"--render", OptionValue::attached},
    {"-o", OptionValue::required},
};
constexpr std::string_view kJoined[] = {"-o"};

// Options come first, then files, then the error, so the order between options and files is not
// shown. An option without a value prints as [--render], one with an empty value as [--render=].
std::string describe(const ScannedArguments& scanned) {
  std::string text;
  for (const auto& option : scanned.options)
    text += "[" + option.name + (option.value ? "=" + *option.value : "") + "]";
  for (const auto& file : scanned.files)
    text += "<" + file + ">";
  if (scanned.usageError)
    text += "!" + *scanned.usageError;
  return text;
}

TEST(OptionScanner, SplitsOptionsFromFilesTheSameWayForEveryProgram) {
  const struct {
    std::vector<std::string> arguments;
    std::string scanned;
  } cases[] = {
      {{"a.dat", "--force", "b.dat"}, "[--force]<a.dat><b.dat>"},
      {{"--tempo", "97.5", "--tempo=-3"}, "[--tempo=97.5][--tempo=-3]"},
      // A value is the next argument as it stands, even when it looks like an option.
      {{"--tempo", "--force"}, "[--tempo=--force]"},
      {{"--render", "x.wav"}, "[--render]<x.wav>"},
      {{"--render=x.wav", "--render="}, "[--render=x.wav][--render=]"},
      {{"-oOUT.dat", "-o", "x", "-o=y"}, "[-o=OUT.dat][-o=x][-o==y]"},
      {{"--", "--force", "-"}, "<--force><->"},
      {{"-", ""}, "<-><>"},
      {{"--force=yes"}, "!option '--force' takes no value"},
      {{"a.dat", "--tempo"}, "<a.dat>!option '--tempo' needs a value"},
      {{"--force", "--bogus", "--tempo"}, "[--force]!unknown option '--bogus'"},
      {{"--bogus=1"}, "!unknown option '--bogus=1'"},
      // '=' splits only long options; a short one is unknown as a whole.
      {{"-x=1"}, "!unknown option '-x=1'"},
  };
  // Scanning stops at the first error but keeps what came before: after --bogus, the --tempo
  // without a value goes unmentioned. For a joined option everything after the name is the value,
  // so -o=y gives "=y".
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    EXPECT_EQ(describe(scanArguments(c.arguments, kKnown, kJoined)), c.scanned);
  }
}

TEST(OptionScanner, JoinsShortValuesOnlyForTheOptionsNamed) {
  // Without the third argument no option may be joined to its value, so -oOUT is unknown although
  // -o is in kKnown.
  EXPECT_EQ(describe(scanArguments({"-oOUT"}, kKnown)), "!unknown option '-oOUT'");
}

}  // namespace
}  // namespace tessaline
