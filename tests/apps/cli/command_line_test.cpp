/*
 * Checks the converter's command line by calling it in the test process and comparing its status,
 * its two streams and the MIDI files it leaves. The CommandLine fixture gives every test a new
 * folder with three small DAT files; the CommandLineUsage tests need no files, as their calls end
 * before any conversion. Messages about a file begin with its name as given, and those about a
 * setting with the program's name. Some loops convert the same file repeatedly, and where a test
 * asks whether an output exists, earlier outputs must be absent or removed first.
 */
#include "apps/cli/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <streambuf>

#include "tests/apps/cli/cli_run.h"
#include "tests/support/dat_builder.h"
#include "tests/support/temp_folder.h"

namespace tessaline {
namespace {

using testing::DatBuilder;
using testing::TempFolder;

using testing::CliRun;
// A reference to the function, so that the tests can write run({...}) and the braces become the
// argument list.
constexpr auto& run = testing::runCli;

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three endings that are all accepted: lower case, upper case, and "dat" without a dot.
    for (const char* name : {"a.dat", "b.DAT", "cdat"}) {
      testing::writeBytes(folder.file(name), DatBuilder(10).steady(0, 0, 5, 100, 4400).bytes());
    }
  }
  TempFolder folder;
};

TEST_F(CommandLine, ConvertsEveryFileBesideItself) {
  const CliRun r = run({folder.file("a.dat"), folder.file("b.DAT"), folder.file("cdat")});
  EXPECT_EQ(r.status, kExitConverted);
  EXPECT_EQ(r.out, folder.file("a.dat") + ": 終了しました\n" + folder.file("b.DAT") +
                       ": 終了しました\n" + folder.file("cdat") + ": 終了しました\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(testing::exists(folder.file("a.mid")));
  EXPECT_TRUE(testing::exists(folder.file("b.mid")));
  // Only the last three letters are replaced, so a name without a dot gives one without a dot.
  EXPECT_TRUE(testing::exists(folder.file("cmid")));
}

TEST_F(CommandLine, AFailingFileDoesNotStopTheRest) {
  const CliRun r =
      run({folder.file("missing.dat"), folder.file("take1.txt"), folder.file("a.dat")});
  EXPECT_EQ(r.status, kExitFileFailed);
  // take1.txt does not exist either, but is refused for its ending: the name is checked before the
  // file is looked for.
  EXPECT_EQ(r.err, folder.file("missing.dat") + ": ファイルが見つかりません\n" +
                       folder.file("take1.txt") + ": ＤＡＴファイルを指定して下さい\n");
  EXPECT_EQ(r.out, folder.file("a.dat") + ": 終了しました\n");
  EXPECT_FALSE(testing::exists(folder.file("missing.mid")));
}

TEST_F(CommandLine, TakesEveryNameExactlyAsGiven) {
  // "a.dat " names another file than a.dat; it does not end in "dat" and is refused as such.
  const CliRun r = run({folder.file("a.dat "), folder.file("missing.dat\t")});
  EXPECT_EQ(r.status, kExitFileFailed);
  EXPECT_EQ(r.err, folder.file("a.dat ") + ": ＤＡＴファイルを指定して下さい\n" +
                       folder.file("missing.dat\t") + ": ＤＡＴファイルを指定して下さい\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(testing::exists(folder.file("a.mid")));
}

TEST_F(CommandLine, ConvertsOnlyTheFirstOfFilesThatShareAnOutput) {
  std::filesystem::create_directory(folder.file("real"));
  testing::writeBytes(folder.file("real/x.dat"), DatBuilder(3).steady(0, 0, 2, 100, 4400).bytes());
  // Windows lets only some users make symbolic links: there that case is left out.
  std::error_code noLinks;
  // With the error code given, a failure is stored in noLinks instead of thrown, and the case is
  // left out below.
  std::filesystem::create_directory_symlink(testing::fsPath(folder.file("real")),
                                            testing::fsPath(folder.file("linked")), noLinks);
  testing::writeBytes(folder.file("real/y.mid"), {1, 2, 3});
  // Two names for one file on disk: the outputs real/y.mid and z.mid have different paths, and
  // only the file system can tell that they are the same.
  std::filesystem::create_hard_link(folder.file("real/y.mid"), folder.file("z.mid"));
  testing::writeBytes(folder.file("y.dat"), DatBuilder(3).steady(0, 0, 2, 100, 4400).bytes());
  testing::writeBytes(folder.file("z.dat"), DatBuilder(3).steady(0, 0, 2, 100, 4400).bytes());
  testing::writeBytes(folder.file("real/y.dat"), DatBuilder(3).steady(0, 0, 2, 100, 4400).bytes());

  struct Case {
    const char* name;
    std::string first, later;
  };
  // On a file system that tells letter case apart a.DAT does not exist, and it is still refused
  // for its output and not as missing, so shared outputs are found before the later file is
  // opened.
  std::vector<Case> cases = {
      {"letter case of the extension", folder.file("a.dat"), folder.file("a.DAT")},
      {"the same path written two ways", folder.file("real/x.dat"),
       folder.path() + "/./real/../real/x.dat"},
      {"two names of one existing output", folder.file("real/y.dat"), folder.file("z.dat")},
  };
  if (!noLinks) {
    cases.push_back({"a linked folder, output not there yet", folder.file("real/x.dat"),
                     folder.file("linked/x.dat")});
  }
#ifdef _WIN32
  const auto full =
      std::filesystem::absolute(testing::fsPath(folder.file("a.dat"))).make_preferred().u8string();
  cases.push_back({"the extended-length form of a full path", folder.file("a.dat"),
                   "\\\\?\\" + std::string(full.begin(), full.end())});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With these outputs gone, the cases that write a.mid or real/x.mid must be recognised from
    // the paths alone. real/y.mid stays, because its case depends on the existing file.
    std::filesystem::remove(folder.file("a.mid"));
    std::filesystem::remove(folder.file("real/x.mid"));
    // The unrelated file in the middle shows that an output is compared with all earlier ones, not
    // only the one before, and that the others are still converted.
    const CliRun r = run({c.first, folder.file("b.DAT"), c.later});
    EXPECT_EQ(r.status, kExitFileFailed);
    EXPECT_EQ(r.out, c.first + ": 終了しました\n" + folder.file("b.DAT") + ": 終了しました\n");
    EXPECT_EQ(r.err,
              c.later + ": not converted: its MIDI file is also the output of '" + c.first + "'\n");
  }
}

TEST_F(CommandLine, AReportThatCannotBeWrittenIsAFailure) {
  // A stream that takes nothing, like standard output on a full disk.
  struct FullDevice : std::streambuf {
    // The buffer has no room of its own, so each character ends up here and the stream goes bad at
    // the first write.
    int overflow(int) override { return traits_type::eof(); }
  } full;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{folder.file("a.dat")}, {"--help"}, {"--version"}}) {
    SCOPED_TRACE(arguments.front());
    // Made anew for each row, since a stream that has failed stays failed.
    std::ostream out(&full);
    std::ostringstream err;
    EXPECT_EQ(runCommandLine(arguments, out, err), kExitFileFailed);
    EXPECT_EQ(err.str(), "tessaline-cli: write error on standard output\n");
  }
  EXPECT_TRUE(testing::exists(folder.file("a.mid"))) << "the work is done before the report fails";
}

TEST_F(CommandLine, ARefusedSettingConvertsNothing) {
  // Each value is well formed but not allowed, and the reply is the message of that setting alone,
  // without the pointer to --help that malformed calls get. "-5" is read as the value of --tempo
  // although it begins with a dash, and an empty start time counts as a value.
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {"channels below voices",
       {"--voices", "6", "--channels", "5"},
       "使用チャンネル数を発音数より多くして下さい"},
      {"negative tempo taken verbatim", {"--tempo", "-5"}, "テンポを30-1000までに指定して下さい"},
      {"tempo with equals", {"--tempo=1000.5"}, "テンポを30-1000までに指定して下さい"},
      {"empty start time", {"--start-time", ""}, "発音開始時間が早すぎます"},
      {"time base 65535", {"--time-base", "65535"}, "Time Baseを24-32767までに指定して下さい"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = c.options;
    arguments.push_back(folder.file("a.dat"));
    const CliRun r = run(arguments);
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_EQ(r.err, "tessaline-cli: " + c.message + "\n");
    EXPECT_FALSE(testing::exists(folder.file("a.mid")));
  }
}

TEST_F(CommandLine, OptionsReachTheFile) {
  // The number of tracks is one more than the number of channels: 8 gives 9 and 5 gives 6. Five
  // voices on five channels also show that equal numbers are allowed. In the last row text after a
  // number and a space before it are ignored, and 96.5 is cut to 96.
  const struct {
    const char* name;
    std::vector<std::string> options;
    int tracks;
    int timeBase;
    int channelVolume;
  } cases[] = {
      {"defaults", {}, 7, 480, 100},
      {"all choices",
       {"--voices", "4", "--channels=8", "--no-pitch-sort", "--device", "SC-88"},
       9,
       480,
       127},
      {"device by number",
       {"--device", "3", "--pitch-sort", "--voices=5", "--channels", "5"},
       6,
       480,
       100},
      {"device by name in any case", {"--device", "sc-8850"}, 7, 480, 100},
      // A fixed start time of 1920 would be refused here: it follows the time base given.
      {"start time follows the time base", {"--time-base", "1000"}, 7, 1000, 100},
      {"texts read like the boxes",
       {"--tempo", "120bpm", "--time-base", " 96.5", "--start-time", "192x"},
       7,
       96,
       100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = c.options;
    arguments.push_back(folder.file("a.dat"));
    ASSERT_EQ(run(arguments).status, kExitConverted);
    const auto file = testing::readBytes(folder.file("a.mid"));
    // The highest index used below is 121, so this guards every access that follows.
    ASSERT_GT(file.size(), 200u);
    EXPECT_EQ(file[11], c.tracks);
    // The header stores the time base with the high byte first: 480 is 01 E0, and 1 * 256 + 224
    // gives it back.
    EXPECT_EQ(file[12] << 8 | file[13], c.timeBase);
    // Channel Volume, setup event 31 of track 0: after the first delta-time (one byte below 128
    // ticks, two from there) the 31 events before it take 95 bytes.
    const std::size_t volume = 22 + (c.timeBase < 128 ? 1 : 2) + 95 + 2;
    EXPECT_EQ(file[volume - 1], 0x07);
    EXPECT_EQ(file[volume], c.channelVolume);
  }
}

TEST(CommandLineUsage, MalformedCallsAreUsageErrors) {
  // Values outside an option's choices, such as 7 voices, 3 channels or a device name without its
  // hyphen, count as malformed here, together with a missing value, an unknown option and a value
  // given to a plain switch.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--voices", "7", "a.dat"},
      {"--voices"},
      {"--channels", "3", "a.dat"},
      {"--device", "sc88", "a.dat"},
      {"--bogus", "a.dat"},
      {"--pitch-sort=yes", "a.dat"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.empty() ? "(none)" : arguments.front());
    const CliRun r = run(arguments);
    EXPECT_EQ(r.status, kExitUsage);
    // Only the pointer to the help is compared, which leaves the wording of each error free.
    EXPECT_NE(r.err.find("tessaline-cli --help"), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
}

TEST(CommandLineUsage, HelpAndVersion) {
  const CliRun help = run({"--help"});
  // Compared with the number itself, since 0 is what a shell takes as success.
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: tessaline-cli"), std::string::npos);
  const CliRun version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("tessaline-cli ", 0), 0u);
}

}  // namespace
}  // namespace tessaline
