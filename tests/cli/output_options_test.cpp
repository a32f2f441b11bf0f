/*
 * Runs the command line through testing::runCli and checks what the report, plot and render
 * options do to the exit status, the two output streams and the files on disk. The fixture gives
 * each test a new folder holding a.dat and b.dat with the same content, and outputs are looked for
 * beside them. Arguments that are wrong in themselves must end with kExitUsage, whereas trouble
 * with one file or one output must end with kExitFileFailed and leave the remaining work done.
 */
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
  // googletest builds a new fixture for each test, so no test sees another's outputs, but the
  // cases looped over within one test share this folder.
  TempFolder folder;
};

// Whether a call names a SoundFont, which a build without FluidSynth (Windows) refuses.
bool needsFluidSynth(const std::vector<std::string>& arguments) {
#ifdef TESSALINE_FLUIDSYNTH
  (void)arguments;
  return false;
#else
  // Only a whole argument equal to "--soundfont" counts, so a new case has to pass the name as a
  // separate argument to be skipped here.
  for (const std::string& argument : arguments) {
    if (argument == "--soundfont")
      return true;
  }
  return false;
#endif
}

TEST_F(OutputOptions, RefusedBeforeAnyFileIsConverted) {
  const std::string a = folder.file("a.dat"), b = folder.file("b.dat");
  // An empty error marks arguments that must be accepted. For instance {"--report", a} converts
  // a.dat, because a value for --report has to be attached with '=' and the next argument is
  // therefore a file.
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
      {"gain without a render", {"--render-gain=-6", a}, "--render-gain is for --render"},
      {"gain for a SoundFont",
       {"--render", "--render-gain", "-6", "--soundfont", "x.sf2", a},
       "--render-gain is for the built-in sine voices, not --soundfont"},
      {"gain as the next argument", {"--render", "--render-gain", "+3.5", a}, ""},
      {"gain without a value",
       {"--render", a, "--render-gain"},
       "--render-gain takes a gain in dB from -120 to 60, not ''"},
      {"gain that is not a number",
       {"--render", "--render-gain=loud", a},
       "--render-gain takes a gain in dB from -120 to 60, not 'loud'"},
      {"gain with an exponent",
       {"--render", "--render-gain=1e1", a},
       "--render-gain takes a gain in dB from -120 to 60, not '1e1'"},
      {"gain beyond the range",
       {"--render", "--render-gain=-120.5", a},
       "--render-gain takes a gain in dB from -120 to 60, not '-120.5'"},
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
    if (needsFluidSynth(c.arguments))
      continue;
    const CliRun r = run(c.arguments);
    if (c.error.empty()) {
      EXPECT_EQ(r.status, kExitConverted) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_EQ(r.err, "tessaline-cli: " + c.error + "\nTry 'tessaline-cli --help'.\n");
    EXPECT_EQ(r.out, "");
    // Looks for b.mid and not a.mid, because the accepted cases convert a.dat in this same folder
    // and leave its MIDI file behind. No accepted case names b.dat, so b.mid could only come from
    // a refused run.
    EXPECT_FALSE(testing::exists(folder.file("b.mid")));
  }
}

TEST_F(OutputOptions, TextReportFollowsEachOutcome) {
  const CliRun r = run({"--report", folder.file("a.dat"), folder.file("b.dat")});
  EXPECT_EQ(r.status, kExitConverted);
  EXPECT_EQ(r.err, "");
  const std::string head = folder.file("a.dat") + ": 終了しました\n  fidelity of the MIDI file: ";
  // rfind with position 0 can match only at the start, so this tests that the output begins with
  // head. The part for b.dat is merely searched for, as its position depends on the length of the
  // first report.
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
  // Each DAT file gives one line holding one JSON object, so two files must give exactly two lines
  // and nothing else.
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_EQ(line.rfind("{\"file\":", 0), 0u) << line;
    EXPECT_EQ(line.back(), '}');
  }
  EXPECT_EQ(count, 2);
  // With the JSON report the outcome lines move to stderr, where the text report leaves nothing.
  // Each file's picture line comes directly after its own outcome, before the next file starts.
  EXPECT_EQ(r.err, folder.file("a.dat") + ": 終了しました\n" + folder.file("a.svg") +
                       ": picture written\n" + folder.file("b.dat") + ": 終了しました\n" +
                       folder.file("b.svg") + ": picture written\n");
}

TEST_F(OutputOptions, AFileThatFailsToConvertGetsNoOutputs) {
  // The missing file comes first, so a.svg can exist only if the run went on after the failure;
  // the exit status must still report that failure.
  const CliRun r = run({"--report", "--plot", folder.file("missing.dat"), folder.file("a.dat")});
  EXPECT_EQ(r.status, kExitFileFailed);
  EXPECT_EQ(r.err, folder.file("missing.dat") + ": ファイルが見つかりません\n");
  EXPECT_FALSE(testing::exists(folder.file("missing.svg")));
  EXPECT_TRUE(testing::exists(folder.file("a.svg")));
}

TEST_F(OutputOptions, NeverWritesOverTheDatFileTheMidiFileOrEachOther) {
  const std::string a = folder.file("a.dat");
  const auto dat = testing::readBytes(a);
  // clash is the path the message must repeat, as it was given on the command line. The MIDI case
  // goes through "./a.mid" although the file is read below as "a.mid", so the clash has to be
  // noticed under another spelling.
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
    if (needsFluidSynth(c.arguments))
      continue;
    const CliRun r = run(c.arguments);
    // Only the clashing output is refused: the DAT file keeps its bytes and the MIDI file is
    // there, yet the status reports a failure.
    EXPECT_EQ(r.status, kExitFileFailed);
    EXPECT_EQ(r.err,
              c.clash + ": not written: it names the DAT file, the MIDI file or another output\n");
    EXPECT_EQ(testing::readBytes(a), dat);
    EXPECT_EQ(testing::readBytes(folder.file("a.mid")).at(0), 'M');
    // In the last case both outputs name x.out, and neither may be written, not even the first of
    // them.
    EXPECT_FALSE(testing::exists(folder.file("x.out")));
  }
}

#ifndef TESSALINE_FLUIDSYNTH
TEST_F(OutputOptions, ASoundFontIsRefusedWithoutFluidSynth) {
  const CliRun r = run({"--render", "--soundfont", "x.sf2", folder.file("a.dat")});
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_EQ(r.err,
            "tessaline-cli: --soundfont is not available in this build (it was made without "
            "FluidSynth); --render plays the built-in sine voices\nTry 'tessaline-cli --help'.\n");
}
#endif

// The preview says how long it is and which gain it applied: by default the one that brings its
// peak to -1 dBFS.
TEST_F(OutputOptions, ARenderSaysItsLengthAndGain) {
  const std::string a = folder.file("a.dat");
  const std::string wav = folder.file("a.wav");
  CliRun r = run({"--render", a});
  EXPECT_EQ(r.status, kExitConverted) << r.err;
  // A gain of +1.08 dB that ends at -1.0 dBFS means the peak before gain is about -2.08 dBFS. The
  // 6 dB asked for below would take it to about +3.92 dBFS, so that run must report clipped
  // samples and a peak held at 0.0.
  EXPECT_EQ(r.out,
            a + ": 終了しました\n" + wav + ": rendered, 2.3 s, gain +1.08 dB, peak -1.0 dBFS\n");
  r = run({"--render", "--render-gain=6", a});
  EXPECT_EQ(r.status, kExitConverted) << r.err;
  EXPECT_EQ(r.out, a + ": 終了しました\n" + wav +
                       ": rendered, 2.3 s, gain +6.00 dB, peak 0.0 dBFS, 8231 samples clipped\n");
}

#ifndef _WIN32
// The renderer writes beside its output, never into the temporary folder.
TEST_F(OutputOptions, ARenderLeavesNothingInTheTemporaryFolder) {
  TempFolder temporaries;
  const char* previous = std::getenv("TMPDIR");
  // Copied because setenv may invalidate the text getenv returned. From here on, previous serves
  // only to tell whether the variable was set, which keeps an empty value distinct from none.
  const std::string saved = previous ? previous : "";
  ::setenv("TMPDIR", temporaries.path().c_str(), 1);
  const CliRun result = run({"--render", folder.file("a.dat")});
  // Restored before the checks, since a failing ASSERT returns from the test at once and would
  // leave TMPDIR changed for later tests.
  previous ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");

  EXPECT_EQ(result.status, 0) << result.err;
  const auto wav = testing::readBytes(folder.file("a.wav"));
  // ASSERT and not EXPECT, because the next check reads the first four bytes.
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_TRUE(temporaries.entries().empty());
}
#endif

}  // namespace
}  // namespace tessaline
