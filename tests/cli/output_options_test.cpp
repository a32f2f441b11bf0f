#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <sstream>

#include "cli/command_line.h"
#include "tests/cli/cli_run.h"
#include "tests/support/dat_builder.h"
#include "tests/support/temp_folder.h"

namespace tessaline {
namespace {

using testing::DatBuilder;
using testing::TempFolder;

using testing::CliRun;
constexpr auto& run = testing::runCli;

class OutputOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.dat", "b.dat"})
      testing::writeBytes(folder.file(name), DatBuilder(20).steady(0, 0, 19, 100, 4400).bytes());
  }
  TempFolder folder;
};

// Whether a call asks for the preview, which a build without FluidSynth (Windows) refuses.
bool rendersWithoutPreview(const std::vector<std::string>& arguments) {
#ifdef TESSALINE_PREVIEW
  (void)arguments;
  return false;
#else
  for (const std::string& argument : arguments) {
    if (argument.starts_with("--render") || argument == "--soundfont")
      return true;
  }
  return false;
#endif
}

TEST_F(OutputOptions, RefusedBeforeAnyFileIsConverted) {
  const std::string a = folder.file("a.dat"), b = folder.file("b.dat");
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {"unknown report format", {"--report=xml", a}, "--report takes text or json, not 'xml'"},
      {"report value as the next argument is a file", {"--report", a}, ""},
      {"empty WAV name", {"--render=", a}, "--render= needs a file name"},
      {"empty SVG name", {"--plot=", a}, "--plot= needs a file name"},
      {"SoundFont without a name",
       {"--render", a, "--soundfont"},
       "option '--soundfont' needs a file name"},
      {"SoundFont without a render", {"--soundfont", "x.sf2", a}, "--soundfont is for --render"},
      {"one SVG name for two files",
       {"--plot=" + folder.file("x.svg"), a, b},
       "--plot= names one output file: give a single DAT file, or leave the name out to write "
       "each one beside its DAT file"},
      {"one WAV name for two files",
       {"--render=" + folder.file("x.wav"), a, b},
       "--render= names one output file: give a single DAT file, or leave the name out to write "
       "each one beside its DAT file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (rendersWithoutPreview(c.arguments))
      continue;
    const CliRun r = run(c.arguments);
    if (c.error.empty()) {
      EXPECT_EQ(r.status, kExitConverted) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_EQ(r.err, "tessaline-cli: " + c.error + "\nTry 'tessaline-cli --help'.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(testing::exists(folder.file("b.mid")));
  }
}

TEST_F(OutputOptions, TextReportFollowsEachOutcome) {
  const CliRun r = run({"--report", folder.file("a.dat"), folder.file("b.dat")});
  EXPECT_EQ(r.status, kExitConverted);
  EXPECT_EQ(r.err, "");
  const std::string head = folder.file("a.dat") + ": 終了しました\n  fidelity of the MIDI file: ";
  EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
  EXPECT_NE(r.out.find(folder.file("b.dat") + ": 終了しました\n  fidelity"), std::string::npos);
  EXPECT_NE(r.out.find("  total      20     1 |"), std::string::npos) << r.out;
}

TEST_F(OutputOptions, JsonReportIsAloneOnStdout) {
  const CliRun r = run({"--report=json", "--plot", folder.file("a.dat"), folder.file("b.dat")});
  EXPECT_EQ(r.status, kExitConverted);
  std::istringstream lines(r.out);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_EQ(line.rfind("{\"file\":", 0), 0u) << line;
    EXPECT_EQ(line.back(), '}');
  }
  EXPECT_EQ(count, 2);
  EXPECT_EQ(r.err, folder.file("a.dat") + ": 終了しました\n" + folder.file("a.svg") +
                       ": picture written\n" + folder.file("b.dat") + ": 終了しました\n" +
                       folder.file("b.svg") + ": picture written\n");
}

TEST_F(OutputOptions, AFileThatFailsToConvertGetsNoOutputs) {
  const CliRun r = run({"--report", "--plot", folder.file("missing.dat"), folder.file("a.dat")});
  EXPECT_EQ(r.status, kExitFileFailed);
  EXPECT_EQ(r.err, folder.file("missing.dat") + ": ファイルが見つかりません\n");
  EXPECT_FALSE(testing::exists(folder.file("missing.svg")));
  EXPECT_TRUE(testing::exists(folder.file("a.svg")));
}

TEST_F(OutputOptions, NeverWritesOverTheDatFileTheMidiFileOrEachOther) {
  const std::string a = folder.file("a.dat");
  const auto dat = testing::readBytes(a);
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string clash;
  } cases[] = {
      {"picture over the DAT file", {"--plot=" + a, a}, a},
      {"picture over the MIDI file",
       {"--plot=" + folder.file("./a.mid"), a},
       folder.file("./a.mid")},
      {"preview over the picture",
       {"--plot=" + folder.file("x.out"), "--render=" + folder.file("x.out"), a},
       folder.file("x.out")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (rendersWithoutPreview(c.arguments))
      continue;
    const CliRun r = run(c.arguments);
    EXPECT_EQ(r.status, kExitFileFailed);
    EXPECT_EQ(r.err,
              c.clash + ": not written: it names the DAT file, the MIDI file or another output\n");
    EXPECT_EQ(testing::readBytes(a), dat);
    EXPECT_EQ(testing::readBytes(folder.file("a.mid")).at(0), 'M');
    EXPECT_FALSE(testing::exists(folder.file("x.out")));
  }
}

#ifdef TESSALINE_PREVIEW
// The renderer writes into a private folder of the temporary folder, which is gone afterwards.
TEST_F(OutputOptions, ARenderLeavesNothingInTheTemporaryFolder) {
  TempFolder temporaries;
  const char* previous = std::getenv("TMPDIR");
  const std::string saved = previous ? previous : "";
  ::setenv("TMPDIR", temporaries.path().c_str(), 1);
  const CliRun result = run({"--render", folder.file("a.dat")});
  previous ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");

  EXPECT_EQ(result.status, 0) << result.err;
  const auto wav = testing::readBytes(folder.file("a.wav"));
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_TRUE(temporaries.entries().empty());
}
#endif

}  // namespace
}  // namespace tessaline
