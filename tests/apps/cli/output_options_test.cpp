/*
 * Drives the command-line program with lists of arguments and checks its exit status, its two
 * output streams and the files it leaves behind. The fixture gives a test two small DAT files in a
 * temporary folder, and the tables then vary the arguments. In the table of refusals an empty
 * error text marks arguments that must be accepted. Window parsing and default output names are
 * tested by direct calls, with no files at all. Rows that need a SoundFont are passed over in a
 * build without FluidSynth, where a separate test checks the refusal.
 */
#include "apps/cli/output_options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "apps/cli/command_line.h"
#include "tests/apps/cli/cli_run.h"
#include "tests/support/dat_builder.h"
#include "tests/support/temp_folder.h"

namespace tessaline {
namespace {

using testing::DatBuilder;
using testing::TempFolder;

using testing::CliRun;
constexpr auto& run = testing::runCli;

// GoogleTest builds a new fixture object for each test, so a test starts with a fresh folder. The
// rows of one table share that folder and see what earlier rows wrote.
class OutputOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The two files have the same contents, 20 frames with a steady partial, and differ in name
    // alone. The text report test looks for the figure 20 in its total line, so keep the two in
    // step.
    for (const char* name : {"a.dat", "b.dat"})
      testing::writeBytes(folder.file(name), DatBuilder(20).steady(0, 0, 19, 100, 4400).bytes());
  }
  TempFolder folder;
};

// Whether a call names a SoundFont, which a build without FluidSynth (Windows) refuses.
bool needsFluidSynth(const std::vector<std::string>& arguments) {
#ifdef TESSALINE_FLUIDSYNTH
  (void)arguments;
  return false;
#else
  for (const std::string& argument : arguments) {
    // Matches the separate word alone. A joined "--soundfont=" is not found, so the row with an
    // empty SoundFont name runs in every build, while the row ending in a bare "--soundfont" is
    // passed over without FluidSynth.
    if (argument == "--soundfont")
      return true;
  }
  return false;
#endif
}

TEST_F(OutputOptions, RefusedBeforeAnyFileIsConverted) {
  const std::string a = folder.file("a.dat"), b = folder.file("b.dat");
  // The options differ in how they take a value. A file after a bare --report is still a DAT file
  // to convert, whereas --render-gain, --plot-range and --soundfont take the next word and are
  // refused when there is none.
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    // The message without the program's name before it and the help hint after it, which the loop
    // adds. Empty for arguments that must be accepted.
    std::string error;
  } cases[] = {
      {"unknown report format", {"--report=xml", a}, "--report takes text or json, not 'xml'"},
      {"report value as the next argument is a file", {"--report", a}, ""},
      {"empty WAV name", {"--render=", a}, "--render= needs a file name"},
      {"empty SVG name", {"--plot=", a}, "--plot= needs a file name"},
      {"SoundFont without a name",
       {"--render", a, "--soundfont"},
       "option '--soundfont' needs a value"},
      {"SoundFont with an empty name",
       {"--render", "--soundfont=", a},
       "option '--soundfont' needs a file name"},
      {"SoundFont without a render", {"--soundfont", "x.sf2", a}, "--soundfont is for --render"},
      {"window without a picture", {"--plot-range=1:2", a}, "--plot-range is for --plot"},
      {"window without its value",
       {"--plot", a, "--plot-range"},
       "option '--plot-range' needs a value"},
      {"window that ends before it starts",
       {"--plot", "--plot-range", "2:1", a},
       "--plot-range takes START:END in seconds with 0 <= START < END <= 10000000, not '2:1'"},
      {"gain without a render", {"--render-gain=-6", a}, "--render-gain is for --render"},
      {"gain for a SoundFont",
       {"--render", "--render-gain", "-6", "--soundfont", "x.sf2", a},
       "--render-gain is for the built-in sine voices, not --soundfont"},
      {"gain as the next argument", {"--render", "--render-gain", "+3.5", a}, ""},
      {"gain without a value",
       {"--render", a, "--render-gain"},
       "option '--render-gain' needs a value"},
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
    // The whole error stream is compared, so a second message after the refusal would fail the row
    // too.
    EXPECT_EQ(r.err, "tessaline-cli: " + c.error + "\nTry 'tessaline-cli --help'.\n");
    EXPECT_EQ(r.out, "");
    // The accepted rows convert a.dat into this same folder, so a.mid would prove nothing here.
    // b.dat is named in refused rows alone, so b.mid may not exist at any point of the loop.
    EXPECT_FALSE(testing::exists(folder.file("b.mid")));
  }
}

// The window of --plot-range is two plain decimal numbers of seconds, START before END, END no
// later than ten million seconds.
TEST(OutputOptionsText, PlotRangeIsReadStrictly) {
  // The upper bound itself is allowed: an END of 10000000 passes and 10000000.5 does not. The row
  // of 400 nines is made of plain digits but lies beyond what a double can hold, so it tests the
  // range and not the spelling.
  const struct {
    std::string text;
    // Empty for a text that must be refused.
    std::optional<std::pair<double, double>> range;
  } cases[] = {
      {"0:1", std::pair{0.0, 1.0}},
      {"1.5:2.25", std::pair{1.5, 2.25}},
      {"10:3600.", std::pair{10.0, 3600.0}},
      {"0:10000000", std::pair{0.0, 1e7}},
      {"0:10000000.5", {}},
      {"0:" + std::string(400, '9'), {}},
      {"", {}},
      {":", {}},
      {"1", {}},
      {"1:", {}},
      {":2", {}},
      {"2:1", {}},
      {"1:1", {}},
      {"-1:2", {}},
      {"+1:2", {}},
      {"1e3:2e3", {}},
      {"inf:1", {}},
      {"0:nan", {}},
      {"0x1:2", {}},
      {"1:2:3", {}},
      {" 1:2", {}},
      {"1:2 ", {}},
      {"1..2:3", {}},
      {"1,5:2", {}},
      {"0:1e999", {}},
  };
  for (const auto& c : cases) {
    // The quotes make an empty text, or one with a space at its end, visible in a failure message.
    SCOPED_TRACE("'" + c.text + "'");
    const auto range = plotRangeFrom(c.text);
    // This has to be an ASSERT: the lines below read c.range whenever the parser returned a
    // window, which is valid only if both sides agree.
    ASSERT_EQ(range.has_value(), c.range.has_value());
    if (range) {
      // Exact comparison is sound because the accepted values, such as 1.5 and 2.25, have exact
      // binary forms.
      EXPECT_EQ(range->start, c.range->first);
      EXPECT_EQ(range->end, c.range->second);
    }
  }
}

TEST_F(OutputOptions, TextReportFollowsEachOutcome) {
  const CliRun r = run({"--report", folder.file("a.dat"), folder.file("b.dat")});
  EXPECT_EQ(r.status, kExitConverted);
  EXPECT_EQ(r.err, "");
  const std::string head = folder.file("a.dat") + ": 終了しました\n  fidelity of the MIDI file: ";
  // Searching backwards from position 0 can match at the very start alone, so this asks whether
  // the output begins with head.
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
  // One JSON object is expected per line and per DAT file, so a reader can take the output line by
  // line.
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_EQ(line.rfind("{\"file\":", 0), 0u) << line;
    EXPECT_EQ(line.back(), '}');
  }
  // Without the count an empty output would pass, since the loop body would not run.
  EXPECT_EQ(count, 2);
  // The outcomes that a text report run puts on stdout go to stderr here, together with the lines
  // about the pictures, in the order of the files.
  EXPECT_EQ(r.err, folder.file("a.dat") + ": 終了しました\n" + folder.file("a.plot.svg") +
                       ": picture written\n" + folder.file("b.dat") + ": 終了しました\n" +
                       folder.file("b.plot.svg") + ": picture written\n");
}

TEST_F(OutputOptions, AFileThatFailsToConvertGetsNoOutputs) {
  // The missing file comes first on purpose: the run must go on to a.dat and still end with the
  // failure status.
  const CliRun r = run({"--report", "--plot", folder.file("missing.dat"), folder.file("a.dat")});
  EXPECT_EQ(r.status, kExitFileFailed);
  EXPECT_EQ(r.err, folder.file("missing.dat") + ": ファイルが見つかりません\n");
  EXPECT_FALSE(testing::exists(folder.file("missing.plot.svg")));
  EXPECT_TRUE(testing::exists(folder.file("a.plot.svg")));
}

// The default names are our own suffixes: they never fall on the recording a DAT file was made
// from ("voice.wav" gives "voice.dat").
TEST(OutputNames, DefaultsHaveSuffixesOfTheirOwn) {
  // The rows pin the rule for the ending: a final "dat" goes in either case, with or without a dot
  // before it, and earlier dots stay. "voicedat" therefore gives "voice.preview.wav", while
  // "dir/dat", which has nothing left after the cut, gives "dir/preview.wav" with no leading dot.
  const struct {
    std::string dat, preview, plot;
  } cases[] = {
      {"voice.dat", "voice.preview.wav", "voice.plot.svg"},
      {"dir.x/take.1.DAT", "dir.x/take.1.preview.wav", "dir.x/take.1.plot.svg"},
      {"voicedat", "voice.preview.wav", "voice.plot.svg"},
      {"dir/dat", "dir/preview.wav", "dir/plot.svg"},
      {"dat", "preview.wav", "plot.svg"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(defaultPreviewPath(c.dat), c.preview) << c.dat;
    EXPECT_EQ(defaultPlotPath(c.dat), c.plot) << c.dat;
  }
}

// No output of a run falls on a file the run reads (every DAT file, the SoundFont) or on another
// of its outputs, however it is named: the file is refused before anything of it is written, and
// every file stays byte for byte.
TEST_F(OutputOptions, NeverWritesOverAnInputOrAnotherOutput) {
  const std::string a = folder.file("a.dat");
  const std::string font = folder.file("font.sf2");
  const std::vector<std::uint8_t> fontBytes = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
  testing::writeBytes(font, fontBytes);
  testing::writeBytes(folder.file("a.mid"), fontBytes);  // a SoundFont, as its user named it
  // In one row this is given as a DAT file while it is also the default picture name of c.dat. No
  // c.dat is created, so that row also expects the clash of names to be told ahead of a missing
  // file.
  testing::writeBytes(folder.file("c.plot.svg"), {'<', 's'});
  // A second name for the same file: comparing the paths as text would not find this clash.
  std::filesystem::create_hard_link(testing::fsPath(a), testing::fsPath(folder.file("hard.dat")));
  const std::vector<std::string> before = folder.entries();
  std::map<std::string, std::vector<std::uint8_t>> contents;
  for (const std::string& name : before)
    contents[name] = testing::readBytes(folder.file(name));

  const auto input = [](const std::string& out, const std::string& role, const std::string& path) {
    return out + ": not written: it names " + role + " '" + path + "', an input of this run\n";
  };
  // The message gives both names in their own spelling: a picture asked for as "./a.mid" is
  // reported against the MIDI file "a.mid".
  const auto output = [](const std::string& out, const std::string& role, const std::string& path) {
    return out + ": not written: it names " + role + " '" + path +
           "', another output of this run\n";
  };
  // The row with x.out names a file that does not exist beforehand, so two outputs must be
  // recognised as the same even when there is nothing on disk to compare.
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {"picture over the DAT file", {"--plot=" + a, a}, input(a, "the DAT file", a)},
      {"picture over the DAT file through a hard link",
       {"--plot=" + folder.file("hard.dat"), a},
       input(folder.file("hard.dat"), "the DAT file", a)},
      {"picture over another DAT file of the run",
       {"--plot", folder.file("c.dat"), folder.file("c.plot.svg")},
       input(folder.file("c.plot.svg"), "the DAT file", folder.file("c.plot.svg"))},
      {"picture over the MIDI file",
       {"--plot=" + folder.file("./a.mid"), a},
       output(folder.file("./a.mid"), "the MIDI file", folder.file("a.mid"))},
      {"preview over the picture",
       {"--plot=" + folder.file("x.out"), "--render=" + folder.file("x.out"), a},
       output(folder.file("x.out"), "the picture", folder.file("x.out"))},
      {"preview over the SoundFont",
       {"--render=" + font, "--soundfont", font, a},
       input(font, "the SoundFont", font)},
      {"picture over the SoundFont",
       {"--plot=" + font, "--render", "--soundfont", font, a},
       input(font, "the SoundFont", font)},
      {"MIDI file over the SoundFont",
       {"--render", "--soundfont", folder.file("a.mid"), a},
       input(folder.file("a.mid"), "the SoundFont", folder.file("a.mid"))},
  };
  // The folder is not reset between rows. That works because a row must leave it exactly as it
  // was, which the end of the loop checks.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (needsFluidSynth(c.arguments))
      continue;
    const CliRun r = run(c.arguments);
    EXPECT_EQ(r.status, kExitFileFailed);
    // The first line; a later file of the run may add its own outcome.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.error);
    EXPECT_EQ(r.out, "");
    for (const std::string& name : before)
      EXPECT_EQ(testing::readBytes(folder.file(name)), contents[name]) << name;
    // The loop above sees changes to known files; this one finds additions, such as a MIDI file
    // written before the clash was noticed.
    EXPECT_EQ(folder.entries(), before) << "nothing new is written";
  }
}

#ifndef TESSALINE_FLUIDSYNTH
TEST_F(OutputOptions, ASoundFontIsRefusedWithoutFluidSynth) {
  // No x.sf2 exists, yet the answer is a usage error: the option itself is refused, whatever file
  // it names.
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
  const std::string wav = folder.file("a.preview.wav");
  CliRun r = run({"--render", a});
  EXPECT_EQ(r.status, kExitConverted) << r.err;
  EXPECT_EQ(r.out,
            a + ": 終了しました\n" + wav + ": rendered, 2.3 s, gain +1.08 dB, peak -1.0 dBFS\n");
  // This run writes over the MIDI file and the preview of the first one: outputs left by an
  // earlier run are not protected. A gain of +1.08 dB gave a peak of -1.0 dBFS, so the ungained
  // peak is near -2.08; with 6 dB it would reach about +3.92, above full scale, hence the clipped
  // samples and the peak of 0.0.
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
  // Copied because setenv may invalidate the string that getenv returned. Afterwards previous
  // serves merely to tell whether the variable was set.
  const std::string saved = previous ? previous : "";
  ::setenv("TMPDIR", temporaries.path().c_str(), 1);
  // The variable is put back straight after the run and before the checks, since a failing ASSERT
  // leaves the function and later tests would inherit a folder that is gone.
  const CliRun result = run({"--render", folder.file("a.dat")});
  previous ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");

  EXPECT_EQ(result.status, 0) << result.err;
  const auto wav = testing::readBytes(folder.file("a.preview.wav"));
  // 44 bytes is the size of a plain WAV header, so a larger file also holds samples. It must be an
  // ASSERT, as the next line reads the first four bytes.
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_TRUE(temporaries.entries().empty());
}
#endif

}  // namespace
}  // namespace tessaline
