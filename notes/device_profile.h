#pragma once

#include <optional>
#include <string_view>

namespace tessaline {

// The target sound module, numbered in the order of the dialog's device buttons.
enum class MidiDevice : int { vornalyte = 0, sc88 = 1, sc8850 = 2, msgs = 3 };
inline constexpr int kMidiDeviceCount = 4;

enum class LevelCurve { linear, squareRoot };

// Everything that depends on the target device.
struct DeviceProfile {
  std::string_view name;    // as on the device's button
  int splitRange;           // semitones: a note ends where its pitch range reaches this
  int noteCeiling;          // highest note number written
  int channelVolume;        // controller 7 of every channel track
  LevelCurve levelCurve;    // amplitude to Expression
  bool bendGainCorrection;  // loudness corrected for the pitch-bend value
};

const DeviceProfile& profileOf(MidiDevice device);

// The device for a name ("Vornalyte", "SC-88", "SC-8850", "MSGS", any letter case), if any.
std::optional<MidiDevice> deviceFromName(std::string_view name);

}  // namespace tessaline
