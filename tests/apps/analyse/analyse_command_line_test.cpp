/*
 * Checks the analyser's command line from its arguments to the files it leaves, mostly inside the
 * test process: run() calls runAnalyseCommandLine with string streams and returns the status and
 * both texts as an Outcome. Most tests synthesise audio with sine() and wavBytes(), write it into
 * a TempFolder and then compare messages, DAT bytes and the names in the folder. middleAmplitude()
 * reads a level back out of a DAT file to compare it with the sine that went in. Runs within one
 * test share the folder, so their order matters: a DAT file left by one makes the next fail unless
 * it has --force or another output.
 */
#include "apps/analyse/analyse_command_line.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cmath>
#include <filesystem>
#include <numbers>
#include <sstream>

#include "analyser/dat_encoding.h"
#include "apps/cli/command_line.h"
#include "tests/apps/analyse/wav_builder.h"
#include "tests/support/temp_folder.h"

namespace tessaline {
namespace {

using testing::TempFolder;
using testing::WavCoding;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// The terminal flag is passed in rather than detected, so a test can ask for the progress output
// while err is only a string stream.
Outcome run(const std::vector<std::string>& arguments, bool terminal = false) {
  std::ostringstream out, err;
  const int status = runAnalyseCommandLine(arguments, out, err, terminal);
  return {status, out.str(), err.str()};
}

// Samples are interleaved, and hz, rate and seconds count frames, not single values: 0.5 s at
// 16000 Hz in 3 channels gives 8000 frames and 24000 floats. only is a channel number from 1, like
// the value of --channel; 0 fills every channel.
std::vector<float> sine(int rate, double seconds, double hz, double amplitude, int channels = 1,
                        int only = 0) {
  // The cast drops a fraction of a frame, so the audio is at most one frame shorter than asked
  // for.
  const auto count = static_cast<std::size_t>(seconds * rate);
  std::vector<float> samples(count * channels, 0.0f);
  for (std::size_t n = 0; n < count; ++n) {
    for (int c = 0; c < channels; ++c) {
      // Channels that are skipped keep the 0.0 the vector was filled with, which is what makes
      // them silent.
      if (only == 0 || only == c + 1)
        samples[n * channels + c] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * n / rate));
    }
  }
  return samples;
}

// The amplitude field of the strongest slot of a frame in the middle of a DAT file.
std::int32_t middleAmplitude(const std::vector<std::uint8_t>& dat) {
  // Dividing by 64 first and multiplying last lands on the start of a frame: 3840 bytes are 60
  // frames, the middle one is number 30, and it starts at byte 1920. The middle keeps clear of the
  // fade at both ends, where the analysis sees less of the tone. dat must hold at least one whole
  // frame.
  const std::size_t frame = dat.size() / 64 / 2 * 64;
  // Starting from 0 makes a frame without partials give 0, which the silent channel test relies
  // on.
  std::int32_t strongest = 0;
  for (std::size_t s = 0; s < 8; ++s) {
    std::int32_t value = 0;
    // The field is little-endian, so the bytes are taken from the last to the first: 20 A1 07 00
    // gives 0, 7, 1953 and then 500000. Decoding by hand keeps this independent of the byte order
    // of the host.
    for (int b = 3; b >= 0; --b)
      value = value * 256 + dat[frame + s * 8 + b];
    strongest = std::max(strongest, value);
  }
  return strongest;
}

TEST(AnalyseCommandLine, UsageErrorsExitWithTwoAndNameTheProblem) {
  struct Row {
    std::vector<std::string> arguments;
    std::string says;
  };
  // The rows stand just outside what is accepted. A number must fill its whole text, so both " 4"
  // and "80Hz" are refused, and nan counts as no number. The --highest row gives no --lowest, so
  // it also holds the default lowest frequency at 60 Hz or more. An empty value after "=" or as an
  // argument of its own is still a value and gets the message of its option, while an option at
  // the very end has none.
  for (const Row& row : {
           Row{{}, "no audio file given"},
           Row{{"--bogus", "a.wav"}, "unknown option '--bogus'"},
           Row{{"--partials", "0", "a.wav"}, "--partials must be 1 to 8, not '0'"},
           Row{{"--partials=9", "a.wav"}, "--partials must be 1 to 8, not '9'"},
           Row{{"--partials", " 4", "a.wav"}, "--partials must be 1 to 8"},
           Row{{"--lowest", "80Hz", "a.wav"}, "--lowest needs a number, not '80Hz'"},
           Row{{"--lowest", "nan", "a.wav"}, "--lowest needs a number"},
           Row{{"--lowest", "10", "a.wav"}, "the lowest frequency must be 20 to 5000 Hz"},
           Row{{"--highest", "60", "a.wav"}, "the highest frequency must be above the lowest"},
           Row{{"--floor", "6", "a.wav"}, "the floor must be -160 to 0 dB"},
           Row{{"--rank", "formant", "a.wav"},
               "--rank must be 'strength', 'spread' or 'formants', not 'formant'"},
           Row{{"--rank=", "a.wav"}, "--rank must be 'strength', 'spread' or 'formants', not ''"},
           Row{{"--channel", "0", "a.wav"}, "--channel must be 'mix' or a channel number"},
           Row{{"--channel", "left", "a.wav"}, "--channel must be 'mix'"},
           Row{{"--force=yes", "a.wav"}, "option '--force' takes no value"},
           Row{{"a.wav", "--floor"}, "option '--floor' needs a value"},
           Row{{"-o", "x.dat", "a.wav", "b.wav"}, "-o takes one audio file only"},
           Row{{"-o", "", "a.wav"}, "-o needs a file name"},
       }) {
    // The test creates none of the audio files named, so the usage status shows that the arguments
    // are judged before a missing file is reported.
    const Outcome result = run(row.arguments);
    EXPECT_EQ(result.status, kExitAnalyseUsage) << row.says;
    EXPECT_NE(result.err.find(row.says), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Try 'tessaline-analyse --help'."), std::string::npos);
    EXPECT_EQ(result.out, "");
  }
}

TEST(AnalyseCommandLine, HelpAndVersionGoToStandardOutput) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, kExitAnalysed);
  EXPECT_NE(help.out.find("--partials 1..8"), std::string::npos);
  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, kExitAnalysed);
  // rfind with position 0 can only match at the very start, so this is a test for a prefix and
  // leaves the version number itself open.
  EXPECT_EQ(version.out.rfind("tessaline-analyse ", 0), 0u);
}

TEST(AnalyseCommandLine, TheDefaultOutputReplacesTheExtension) {
  struct Row {
    std::string audio, dat;
  };
  // Only the last extension goes, so take.1.flac keeps its ".1". A dot that begins the name is
  // part of the name, and a dot in a folder's name does not count. A name that ends in a dot gets
  // no second one.
  for (const Row& row :
       {Row{"voice.wav", "voice.dat"}, Row{"a/b.c/voice", "a/b.c/voice.dat"},
        Row{"take.1.flac", "take.1.dat"}, Row{".hidden", ".hidden.dat"},
        Row{"dir/.hidden", "dir/.hidden.dat"}, Row{"x.", "x.dat"}, Row{"SONG.OGG", "SONG.dat"}}) {
    EXPECT_EQ(defaultDatPath(row.audio), row.dat);
  }
#ifdef _WIN32
  // A dot in a folder's name is no extension behind either separator or a drive's colon.
  for (const Row& row : {Row{"C:\\rec.d\\voice", "C:\\rec.d\\voice.dat"},
                         Row{"\\\\?\\C:\\a.b\\take.1.wav", "\\\\?\\C:\\a.b\\take.1.dat"},
                         Row{"D:.hidden", "D:.hidden.dat"}, Row{"a.b\\.c", "a.b\\.c.dat"},
                         Row{"\xe5\xa3\xb0.d\\\xe9\x9f\xb3", "\xe5\xa3\xb0.d\\\xe9\x9f\xb3.dat"}}) {
    EXPECT_EQ(defaultDatPath(row.audio), row.dat);
  }
#endif
}

TEST(AnalyseCommandLine, WritesBesideTheAudioAndNeverOverwritesWithoutForce) {
  TempFolder folder;
  const std::string wav = folder.file("tone.wav");
  testing::writeBytes(wav,
                      testing::wavBytes(WavCoding::pcm16, 1, 8000, sine(8000, 1.0, 440.0, 0.5)));
  const Outcome first = run({wav});
  ASSERT_EQ(first.status, kExitAnalysed) << first.err;
  // One second at 60 frames per second gives the 60 frames, each of 64 bytes.
  EXPECT_EQ(first.out, wav + ": wrote " + folder.file("tone.dat") + " (60 frames)\n");
  const auto dat = testing::readBytes(folder.file("tone.dat"));
  ASSERT_EQ(dat.size(), 60u * 64u);
  // Amplitudes are stored in millionths of full scale, and the 3 % allowed here is 15000 either
  // way.
  EXPECT_NEAR(middleAmplitude(dat), 500000, 500000 * 0.03) << "a sine of 0.5 gives 500000";

  // Another tool's analysis in the way: kept byte for byte.
  testing::writeBytes(folder.file("tone.dat"), {1, 2, 3});
  const Outcome refused = run({wav});
  EXPECT_EQ(refused.status, kExitAnalysisFailed);
  EXPECT_EQ(refused.err, wav + ": " + folder.file("tone.dat") + " exists (--force replaces it)\n");
  EXPECT_EQ(testing::readBytes(folder.file("tone.dat")), (std::vector<std::uint8_t>{1, 2, 3}));

  EXPECT_EQ(run({"--force", wav}).status, kExitAnalysed);
  // The same bytes again show two things: --force replaced all of the three-byte file, and the
  // analysis of the same audio is repeatable.
  EXPECT_EQ(testing::readBytes(folder.file("tone.dat")), dat);

  EXPECT_EQ(run({"-o", folder.file("other.dat"), wav}).status, kExitAnalysed);
  EXPECT_EQ(testing::readBytes(folder.file("other.dat")), dat);
  // A short option may have its value joined to it, and a long one may take it after "=".
  EXPECT_EQ(run({"-o" + folder.file("third.dat"), "--partials=2", wav}).status, kExitAnalysed);
  // The whole folder is compared, so a temporary file left by any of the runs above, the refused
  // one included, would fail here.
  EXPECT_EQ(folder.entries(),
            (std::vector<std::string>{"other.dat", "third.dat", "tone.dat", "tone.wav"}));
}

TEST(AnalyseCommandLine, TwoFilesThatWouldWriteOneDatAreNotBothAnalysed) {
  TempFolder folder;
  const auto bytes = testing::wavBytes(WavCoding::pcm16, 1, 8000, sine(8000, 0.2, 440.0, 0.5));
  testing::writeBytes(folder.file("take.wav"), bytes);
  testing::writeBytes(folder.file("take.aiff"), bytes);  // any name: libsndfile reads the header
  // Both names lead to take.dat. --force rules out the refusal for an existing file, so only the
  // check for a shared output can stop the second one, and the "/./" means that comparing the two
  // paths as plain text would miss it.
  const Outcome result = run({"--force", folder.file("take.wav"), folder.path() + "/./take.aiff"});
  // One refused file is enough for the failure status, although the first file was analysed and
  // its DAT file is there.
  EXPECT_EQ(result.status, kExitAnalysisFailed);
  EXPECT_EQ(result.err, folder.path() + "/./take.aiff: not analysed: its DAT file is also the " +
                            "output of '" + folder.file("take.wav") + "'\n");
  EXPECT_TRUE(testing::exists(folder.file("take.dat")));
}

TEST(AnalyseCommandLine, AnAudioFileNamedDatIsNeverReplacedByItsAnalysis) {
  TempFolder folder;
  const std::string audio = folder.file("take.dat");
  const auto bytes = testing::wavBytes(WavCoding::pcm16, 1, 8000, sine(8000, 0.2, 440.0, 0.5));
  testing::writeBytes(audio, bytes);
  // Replacing the extension of take.dat gives take.dat again, so the default output is the input,
  // and --force must not be taken as leave to write it.
  const Outcome result = run({"--force", audio});
  EXPECT_EQ(result.status, kExitAnalysisFailed);
  EXPECT_NE(result.err.find("would replace the audio file itself"), std::string::npos);
  EXPECT_EQ(testing::readBytes(audio), bytes);
}

// Not even --force makes an analysis replace a recording of the run, its own or another's.
TEST(AnalyseCommandLine, NoAudioFileOfTheRunIsReplaced) {
  TempFolder folder;
  const auto bytes = testing::wavBytes(WavCoding::pcm16, 1, 8000, sine(8000, 0.2, 440.0, 0.5));
  const std::string wav = folder.file("take.wav"), audioDat = folder.file("take.dat");
  testing::writeBytes(wav, bytes);
  testing::writeBytes(audioDat, bytes);  // a recording that happens to end in .dat
  // The first file would write onto the second, and the second onto itself. The "/./" again makes
  // the two spellings of take.dat differ.
  const Outcome result = run({"--force", wav, folder.path() + "/./take.dat"});
  EXPECT_EQ(result.status, kExitAnalysisFailed);
  // The second message names the shared output, not the replaced input: the first file keeps its
  // claim on take.dat even though it was refused itself.
  EXPECT_EQ(result.err, wav + ": the output " + audioDat + " would replace the audio file " +
                            folder.path() + "/./take.dat, an input of this run\n" + folder.path() +
                            "/./take.dat: not analysed: its DAT file is also the output of '" +
                            wav + "'\n");
  EXPECT_EQ(testing::readBytes(audioDat), bytes);
  EXPECT_EQ(testing::readBytes(wav), bytes);
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"take.dat", "take.wav"}));
}

// Partials are sought from --lowest to half the sample rate: where that range is empty the file
// is refused with the reason, and no DAT file of empty frames is written.
TEST(AnalyseCommandLine, AnEmptySearchRangeIsRefused) {
  TempFolder folder;
  const std::string wav = folder.file("phone.wav");
  testing::writeBytes(wav,
                      testing::wavBytes(WavCoding::pcm16, 1, 8000, sine(8000, 0.3, 440.0, 0.5)));
  // Half of 8000 Hz is 4000 Hz, and the limit itself is already refused, since the lowest
  // frequency must lie below it. The last row, half a hertz lower, passes. It has to stay last,
  // because it writes phone.dat and the rows before it check that no such file exists.
  const struct {
    const char* lowest;
    std::string error;
  } cases[] = {
      {"5000",
       "the search range is empty: the lowest partial sought, 5000 Hz, is not below half the "
       "sample rate (4000 Hz)"},
      {"4000",
       "the search range is empty: the lowest partial sought, 4000 Hz, is not below half the "
       "sample rate (4000 Hz)"},
      {"3999.5", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lowest);
    const Outcome result = run({"--force", "--lowest", c.lowest, wav});
    if (c.error.empty()) {
      EXPECT_EQ(result.status, kExitAnalysed) << result.err;
      continue;
    }
    // 5000 and 4000 are values the option accepts, so this is a failure of the file and not a
    // usage error: the range is only known to be empty once the sample rate has been read.
    EXPECT_EQ(result.status, kExitAnalysisFailed);
    EXPECT_EQ(result.err, wav + ": " + c.error + "\n");
    EXPECT_FALSE(testing::exists(folder.file("phone.dat")));
  }
}

#ifndef _WIN32  // the program is started twice through fork and a POSIX shell
// Two runs that make one DAT file at the same time from two recordings, without --force: however
// their steps interleave, only one of them writes it, and the other says that it exists.
TEST(AnalyseCommandLine, OfTwoRunsAtOnceWithoutForceOnlyOneWritesTheOutput) {
  TempFolder folder;
  const std::string dat = folder.file("same.dat");
  // Long enough that both runs are analysing before either has written anything.
  for (const char* name : {"a.wav", "b.wav"}) {
    testing::writeBytes(folder.file(name), testing::wavBytes(WavCoding::pcm16, 1, 16000,
                                                             sine(16000, 20.0, 220.0, 0.5)));
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Without --force an output from the round before would make both runs fail. On the first
    // round there is nothing to remove, which is no error.
    std::filesystem::remove(testing::fsPath(dat));
    std::vector<pid_t> runs;
    for (const char* name : {"a", "b"}) {
      const std::string wav = folder.file(std::string(name) + ".wav");
      const std::string log = folder.file(std::string(name) + ".log");
      // Both children are started before either is waited for; waiting inside this loop would run
      // them one after the other and test nothing.
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      // The arguments after the script become $0 to $3: the program, the DAT file, the audio and
      // the log. Passing them this way, quoted in the script, keeps any character in a path from
      // being read as shell syntax. _exit is reached only if the shell cannot be started, and it
      // leaves without running the exit handlers copied from the test process.
      if (pid == 0) {
        // The program itself, as a user would start it twice.
        ::execl("/bin/sh", "sh", "-c", "exec \"$0\" -o \"$1\" \"$2\" >/dev/null 2>\"$3\"",
                TESSALINE_ANALYSE_PROGRAM, dat.c_str(), wav.c_str(), log.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
      }
      runs.push_back(pid);
    }
    int succeeded = 0;
    // The runs are waited for in the order they were started, so index 0 belongs to a.wav. Either
    // may finish first, as an ended child keeps its status until waitpid collects it.
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const std::string name = i == 0 ? "a" : "b";
      int status = 0;
      ASSERT_EQ(::waitpid(runs[i], &status, 0), runs[i]);
      ASSERT_TRUE(WIFEXITED(status));
      // Read after the process has ended, so the log is complete.
      const auto log = testing::readBytes(folder.file(name + ".log"));
      if (WEXITSTATUS(status) == kExitAnalysed) {
        ++succeeded;
        continue;
      }
      EXPECT_EQ(WEXITSTATUS(status), kExitAnalysisFailed);
      EXPECT_EQ(std::string(log.begin(), log.end()),
                folder.file(name + ".wav") + ": " + dat + " exists (--force replaces it)\n");
    }
    EXPECT_EQ(succeeded, 1);
    // 20 s at 60 frames per second are 1200 frames: the file is whole, not a mixture cut short by
    // the losing run.
    EXPECT_EQ(testing::readBytes(dat).size(), 1200u * 64u);
    EXPECT_EQ(folder.entries(),
              (std::vector<std::string>{"a.log", "a.wav", "b.log", "b.wav", "same.dat"}))
        << "no temporary file is left";
  }
}

#endif

// The chain of the README, "tessaline-analyse voice.wav && tessaline-cli --render voice.dat",
// run twice: the outputs have names of their own, and the recording stays byte for byte.
TEST(AnalyseCommandLine, TheChainRunTwiceKeepsTheRecording) {
  TempFolder folder;
  const std::string wav = folder.file("voice.wav"), dat = folder.file("voice.dat");
  const auto recording =
      testing::wavBytes(WavCoding::pcm16, 1, 22050, sine(22050, 0.5, 330.0, 0.4));
  testing::writeBytes(wav, recording);
  // With these options the converter writes the MIDI file, the plot and the preview. The preview
  // is voice.preview.wav, since voice.wav would be the recording.
  const std::vector<std::string> convert = {"--render", "--plot", dat};
  const std::vector<std::string> made = {"voice.dat", "voice.mid", "voice.plot.svg",
                                         "voice.preview.wav", "voice.wav"};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const Outcome analysed = run({wav});
    // The second time the DAT file exists: the chain stops there, and would be harmless after.
    EXPECT_EQ(analysed.status, round == 0 ? kExitAnalysed : kExitAnalysisFailed);
    // The converter is called even after the refused analysis, where "&&" would have stopped, to
    // show that it does no harm. It also succeeds both times, as it replaces its own outputs
    // without being asked.
    std::ostringstream out, err;
    EXPECT_EQ(runCommandLine(convert, out, err), kExitConverted) << err.str();
    EXPECT_EQ(testing::readBytes(wav), recording);
    EXPECT_EQ(folder.entries(), made);
  }
}

TEST(AnalyseCommandLine, ChannelsAreMixedOrTakenAlone) {
  TempFolder folder;
  const std::string wav = folder.file("left.wav");
  // A sine of 0.8 in the left channel of three, the others silent.
  testing::writeBytes(
      wav, testing::wavBytes(WavCoding::float32, 3, 16000, sine(16000, 0.5, 330.0, 0.8, 3, 1)));
  struct Row {
    std::string channel;
    std::int32_t amplitude;
  };
  // The mix is the mean over all channels, silent ones included: 0.8 / 3 = 0.266667, stored as
  // 266667. Taken alone, channel 1 keeps its 800000, and channel 2 still gives a DAT file, with
  // amplitude 0.
  for (const Row& row : {Row{"mix", 266667}, Row{"1", 800000}, Row{"2", 0}}) {
    const Outcome result = run({"--force", "--channel", row.channel, wav});
    ASSERT_EQ(result.status, kExitAnalysed) << result.err;
    // The 1 added to the 3 % leaves some tolerance for the silent row, where 3 % of 0 is 0.
    EXPECT_NEAR(middleAmplitude(testing::readBytes(folder.file("left.dat"))), row.amplitude,
                row.amplitude * 0.03 + 1)
        << row.channel;
  }
  const Outcome missing = run({"--force", "--channel", "4", wav});
  EXPECT_EQ(missing.status, kExitAnalysisFailed);
  EXPECT_EQ(missing.err, wav + ": there is no channel 4: the audio has 3 channels\n");
}

TEST(AnalyseCommandLine, AProgressLineOnlyOnATerminalAndOnlyForLongerAudio) {
  TempFolder folder;
  const std::string longer = folder.file("long.wav");
  const std::string shorter = folder.file("short.wav");
  testing::writeBytes(longer,
                      testing::wavBytes(WavCoding::pcm16, 1, 8000, sine(8000, 6.0, 200.0, 0.3)));
  testing::writeBytes(shorter,
                      testing::wavBytes(WavCoding::pcm16, 1, 8000, sine(8000, 4.0, 200.0, 0.3)));
  // Audio of 6 s gets the progress line and audio of 4 s does not, so the limit lies between the
  // two.
  const Outcome onTerminal = run({longer}, true);
  EXPECT_NE(onTerminal.err.find("long.wav: "), std::string::npos);
  EXPECT_NE(onTerminal.err.find(" % (about "), std::string::npos);
  // A carriage return followed by the terminal sequence that erases to the end of the line.
  EXPECT_NE(onTerminal.err.find("\r\033[K"), std::string::npos) << "the line is erased";
  // --force is needed because the run above has written long.dat; the refusal would otherwise
  // appear in err and hide what is tested.
  EXPECT_EQ(run({"--force", longer}, false).err, "");
  EXPECT_EQ(run({shorter}, true).err, "");
}

TEST(AnalyseCommandLine, FileProblemsAreReportedAndTheOthersStillAnalysed) {
  TempFolder folder;
  const std::string wav = folder.file("ok.wav");
  testing::writeBytes(wav,
                      testing::wavBytes(WavCoding::pcm16, 1, 8000, sine(8000, 0.3, 440.0, 0.5)));
  std::filesystem::create_directory(testing::fsPath(folder.file("folder.wav")));
  std::filesystem::create_directory(testing::fsPath(folder.file("folder.dat")));
  // A missing file and a folder given as audio come before the good file, so ok.dat can only
  // appear if the run goes on after each failure.
  const Outcome result = run({folder.file("missing.wav"), folder.path(), wav});
  EXPECT_EQ(result.status, kExitAnalysisFailed);
  EXPECT_NE(result.err.find(folder.file("missing.wav") + ": file not found\n"), std::string::npos);
  EXPECT_NE(result.err.find(folder.path() + ": cannot open the file\n"), std::string::npos);
  EXPECT_TRUE(testing::exists(folder.file("ok.dat")));

  // Folders missing on the way to the output are not created; the file simply fails.
  const Outcome unwritable = run({"-o", folder.file("no/such/folder.dat"), wav});
  EXPECT_EQ(unwritable.status, kExitAnalysisFailed);
  EXPECT_EQ(unwritable.err, wav + ": cannot create " + folder.file("no/such/folder.dat") + "\n");
  // --force replaces files only: a folder of that name stays and is reported like any output that
  // cannot be created.
  const Outcome onFolder = run({"--force", "-o", folder.file("folder.dat"), wav});
  EXPECT_EQ(onFolder.err, wav + ": cannot create " + folder.file("folder.dat") + "\n");
}

}  // namespace
}  // namespace tessaline
