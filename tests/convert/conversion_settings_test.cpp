/*
 * Feeds dialog texts and button states to readSettings and checks whether its variant result holds
 * settings or a refusal. The table test covers the limits of the text boxes; the later tests cover
 * the order of the checks, the values carried over, the path rules and button precedence. Controls
 * a test leaves alone keep the defaults of DialogState, so those defaults have to pass the checks
 * themselves.
 */
#include "convert/conversion_settings.h"

#include <gtest/gtest.h>

namespace tessaline {
namespace {

DialogState controls(std::string tempo, std::string timeBase, std::string startTime,
                     std::string path) {
  DialogState state;
  state.tempoText = std::move(tempo);
  state.timeBaseText = std::move(timeBase);
  state.startTimeText = std::move(startTime);
  state.pathText = std::move(path);
  return state;
}

// Flattens the variant into one string: the message of a refusal, or an empty text when settings
// came back. A refusal with an empty message would therefore pass for acceptance.
std::string refusalOf(const DialogState& state) {
  const auto result = readSettings(state);
  if (const auto* refusal = std::get_if<SettingsRefusal>(&result))
    return refusal->message;
  return "";
}

TEST(ReadSettings, BoxBoundariesAndMalformedTexts) {
  const std::string tempo(kMsgTempoRange), timeBase(kMsgTimeBaseRange),
      start(kMsgStartTimeTooEarly), path(kMsgNotDatFile);
  // The start time has to be at least twice the time base: 480 accepts 960 and refuses 959, and
  // 32767 accepts 65534. The huge time base is 2^32 + 480, which would read as an acceptable 480
  // if it were cut to 32 bits. The path is judged by its last three letters, in either case and
  // after trailing blanks are dropped, so take1dat passes.
  const struct {
    const char* name;
    DialogState state;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"built-in defaults", controls("120.0", "480", "1920", "a.dat"), ""},
      {"tempo 30", controls("30", "480", "1920", "a.dat"), ""},
      {"tempo 1000", controls("1000", "480", "1920", "a.dat"), ""},
      {"tempo 29.99", controls("29.99", "480", "1920", "a.dat"), tempo},
      {"tempo 1000.5", controls("1000.5", "480", "1920", "a.dat"), tempo},
      {"tempo empty", controls("", "480", "1920", "a.dat"), tempo},
      {"tempo abc", controls("abc", "480", "1920", "a.dat"), tempo},
      {"tempo nan", controls("nan", "480", "1920", "a.dat"), tempo},
      {"tempo inf", controls("inf", "480", "1920", "a.dat"), tempo},
      {"tempo 1e999", controls("1e999", "480", "1920", "a.dat"), tempo},
      {"tempo 120bpm", controls("120bpm", "480", "1920", "a.dat"), ""},
      {"time base 24", controls("120", "24", "48", "a.dat"), ""},
      {"time base 32767", controls("120", "32767", "65534", "a.dat"), ""},
      {"time base 23", controls("120", "23", "1920", "a.dat"), timeBase},
      {"time base 32768", controls("120", "32768", "99999", "a.dat"), timeBase},
      {"time base 65535", controls("120", "65535", "999999", "a.dat"), timeBase},
      {"time base 65536", controls("120", "65536", "999999", "a.dat"), timeBase},
      {"time base huge", controls("120", "4294967776", "1920", "a.dat"), timeBase},
      {"time base empty", controls("120", "", "1920", "a.dat"), timeBase},
      {"time base 480.9", controls("120", "480.9", "960", "a.dat"), ""},
      {"start 960", controls("120", "480", "960", "a.dat"), ""},
      {"start 959", controls("120", "480", "959", "a.dat"), start},
      {"start empty", controls("120", "480", "", "a.dat"), start},
      {"start huge saturates", controls("120", "480", "99999999999", "a.dat"), ""},
      {"start negative huge", controls("120", "480", "-99999999999", "a.dat"), start},
      {"path upper case and trailing space", controls("120", "480", "1920", "take1.DAT \t\r\n"),
       ""},
      {"path without dot", controls("120", "480", "1920", "take1dat"), ""},
      {"path dat", controls("120", "480", "1920", "dat"), ""},
      {"path empty", controls("120", "480", "1920", ""), path},
      {"path at", controls("120", "480", "1920", "at"), path},
      {"path quoted", controls("120", "480", "1920", "\"a.dat\""), path},
      {"path full-width", controls("120", "480", "1920", "a.\xEF\xBC\xA4\xEF\xBC\xA1\xEF\xBC\xB4"),
       path},
      {"path leading space kept", controls("120", "480", "1920", " a.dat"), ""},
      {"path txt", controls("120", "480", "1920", "take1.txt"), path},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusalOf(c.state), c.refusal);
  }
}

// The chain fixes the order of the checks: channels against voices, tempo, time base, start time,
// path. Reordering them in readSettings changes the message reported first and breaks a step here.
TEST(ReadSettings, OnlyTheFirstFailingCheckIsReported) {
  // Every box is bad at first; each step mends the check that was reported.
  DialogState state = DialogState::withChoices(5, 4, MidiDevice::msgs, true);
  state.tempoText = state.timeBaseText = state.startTimeText = state.pathText = "";
  EXPECT_EQ(refusalOf(state), kMsgChannelsBelowVoices);
  state.channelButtons = {false, true, false, false, false};  // 5 channels: equal counts pass
  EXPECT_EQ(refusalOf(state), kMsgTempoRange);
  state.tempoText = "100";
  EXPECT_EQ(refusalOf(state), kMsgTimeBaseRange);
  state.timeBaseText = "100";
  EXPECT_EQ(refusalOf(state), kMsgStartTimeTooEarly);
  // Twice the time base of 100, the lowest start time that passes.
  state.startTimeText = "200";
  EXPECT_EQ(refusalOf(state), kMsgNotDatFile);
  // The text alone is judged, so a name with no file behind it is accepted.
  state.pathText = "missing.dat";
  EXPECT_EQ(refusalOf(state), "");
}

TEST(ReadSettings, CarriesTheChoicesAndDerivesTheOutputPath) {
  DialogState state = DialogState::withChoices(4, 7, MidiDevice::sc88, false);
  state.tempoText = " 97.3";
  state.timeBaseText = "96";
  state.startTimeText = "300";
  state.pathText = "/data/take1.DAT  ";
  const auto settings = std::get<ConversionSettings>(readSettings(state));
  EXPECT_EQ(settings.voices, 4);
  EXPECT_EQ(settings.channels, 7);
  EXPECT_EQ(settings.device, MidiDevice::sc88);
  EXPECT_FALSE(settings.pitchSort);
  EXPECT_EQ(settings.tempo, 97.3);
  EXPECT_EQ(settings.timeBase, 96);
  EXPECT_EQ(settings.startTime, 300);
  EXPECT_EQ(settings.datPath, "/data/take1.DAT");
  // The last three characters give way to mid and the rest is kept, which also covers the names
  // without a dot below.
  EXPECT_EQ(settings.outputPath(), "/data/take1.mid");

  state.pathText = "take1dat";
  EXPECT_EQ(std::get<ConversionSettings>(readSettings(state)).outputPath(), "take1mid");
  state.pathText = "dat";
  EXPECT_EQ(std::get<ConversionSettings>(readSettings(state)).outputPath(), "mid");
}

TEST(ReadSettings, TheExactPathRuleKeepsTrailingSpace) {
  DialogState state;
  state.pathRule = PathTextRule::exact;
  state.pathText = "take1.dat ";
  // Trailing space counts under the exact rule, so the text does not end in dat. The message is
  // spelled out instead of using its constant, which pins the wording too.
  EXPECT_EQ(std::get<SettingsRefusal>(readSettings(state)).message,
            "ＤＡＴファイルを指定して下さい");
  state.pathText = " take1.dat";
  EXPECT_EQ(std::get<ConversionSettings>(readSettings(state)).datPath, " take1.dat");
}

// With two buttons checked in one group the higher index decides: voice button 1 gives 5 voices
// although button 0 is set, and device button 2 overrides button 0.
TEST(ReadSettings, ALaterCheckedButtonWins) {
  DialogState state;
  state.pathText = "a.dat";
  state.voiceButtons = {true, true, false};
  state.deviceButtons = {true, false, true, false};
  const auto settings = std::get<ConversionSettings>(readSettings(state));
  EXPECT_EQ(settings.voices, 5);
  EXPECT_EQ(settings.device, MidiDevice::sc8850);
}

}  // namespace
}  // namespace tessaline
