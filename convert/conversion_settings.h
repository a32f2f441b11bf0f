#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "notes/device_profile.h"

namespace tessaline {

inline constexpr std::string_view kMsgChannelsBelowVoices =
    "使用チャンネル数を発音数より多くして下さい";
inline constexpr std::string_view kMsgTempoRange = "テンポを30-1000までに指定して下さい";
inline constexpr std::string_view kMsgTimeBaseRange = "Time Baseを24-32767までに指定して下さい";
inline constexpr std::string_view kMsgStartTimeTooEarly = "発音開始時間が早すぎます";
inline constexpr std::string_view kMsgNotDatFile = "ＤＡＴファイルを指定して下さい";

// Accepted ranges. The time base stops at 32767: a division field with its top bit set would be
// read as SMPTE timing by every MIDI reader.
inline constexpr double kMinTempo = 30.0;
inline constexpr double kMaxTempo = 1000.0;
inline constexpr int kMinTimeBase = 24;
inline constexpr int kMaxTimeBase = 32767;

// The built-in defaults that seed the dialog's boxes and the command line's options.
inline constexpr double kDefaultTempo = 120.0;
inline constexpr int kDefaultTimeBase = 480;
inline constexpr int kDefaultStartTime = 4 * kDefaultTimeBase;

// How the path text becomes the DAT path. A path box loses its trailing white space, as an edit
// box's text does; a name given on the command line is a file name exactly as it stands, where a
// trailing space is part of the name.
enum class PathTextRule { trimTrailingSpace, exact };

// What the dialog's controls hold when Convert is pressed: the check state of every radio button
// of each group in control order, and the raw texts of the boxes.
struct DialogState {
  std::array<bool, 3> voiceButtons{false, false, true};                  // 4, 5, 6 voices
  std::array<bool, 5> channelButtons{false, false, true, false, false};  // 4 .. 8 channels
  std::array<bool, kMidiDeviceCount> deviceButtons{true, false, false, false};
  bool pitchSortOn = true;
  std::string tempoText = "120.0";
  std::string timeBaseText = "480";
  std::string startTimeText = "1920";
  std::string pathText;
  PathTextRule pathRule = PathTextRule::trimTrailingSpace;

  // The state of a dialog showing these choices.
  static DialogState withChoices(int voices, int channels, MidiDevice device, bool pitchSort);
};

// One conversion's validated settings.
struct ConversionSettings {
  int voices = 6;    // partials rendered, 4 .. 6
  int channels = 6;  // MIDI channels used, 4 .. 8, never fewer than voices
  bool pitchSort = true;
  MidiDevice device = MidiDevice::vornalyte;
  double tempo = 120.0;           // quarter notes per minute, 30 .. 1000
  int timeBase = 480;             // ticks per quarter note, 24 .. 32767
  std::int32_t startTime = 1920;  // tick of frame 0, at least 2 * timeBase
  std::string datPath;            // ends in "dat" in any letter case, after the path rule

  std::string outputPath() const;  // datPath with "mid" in place of its last three bytes
};

// The DAT path without its "dat", with suffix in its place after a separating dot of its own when
// the name has none there: the names of the files made beside a DAT file other than its MIDI
// file ("voice.dat" and "preview.wav" give "voice.preview.wav").
std::string besideDat(const std::string& datPath, std::string_view suffix);

// Which check refused the settings, in the order the checks run.
enum class RefusedSetting { channels, tempo, timeBase, startTime, path };

struct SettingsRefusal {
  RefusedSetting setting;
  std::string message;
};

// Checks the controls in the fixed order channels, tempo, time base, start time, path; reads
// each box only once the checks before it have passed. The first failing check wins.
std::variant<ConversionSettings, SettingsRefusal> readSettings(const DialogState& state);

// The path text without its trailing white space.
std::string trimTrailingSpace(std::string_view text);

}  // namespace tessaline
