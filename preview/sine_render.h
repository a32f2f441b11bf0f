#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "notes/device_profile.h"
#include "preview/sine_synth.h"

namespace tessaline {

inline constexpr int kSineRenderRate = 44100;
// Where a render without a fixed gain puts its loudest sample.
inline constexpr double kSineRenderPeakDbfs = -1.0;

struct SineRenderRequest {
  std::span<const std::uint8_t> midi;  // the Standard MIDI File; timing from its first tempo
  DeviceSound sound;
  int sampleRate = kSineRenderRate;
  // A fixed gain in dB, where 0 dB puts one voice at full level at full scale; without one the
  // render is brought to a peak of kSineRenderPeakDbfs.
  std::optional<double> gainDecibels;
  // Called now and then with the share of the work done so far, 0..1; may be empty.
  std::function<void(double)> progress;
  // A stop asked for here ends the render early: renderSineWav then writes nothing and says so.
  std::stop_token stop;
};

// The length of a render: from the file's time 0 until the last voice has fallen silent, a
// release after the last event at most (a note still on at the end is released there). A file
// that does not read well plays up to its first malformed byte.
std::int64_t sineRenderSamples(const SineRenderRequest& request);

// Plays the request's first `samples` samples, handing them on in blocks as one channel of
// doubles (a voice at full level has amplitude 1). The events are read as they are needed, so the
// memory taken does not grow with the file's length.
void playSineMix(const SineRenderRequest& request, std::int64_t samples,
                 const std::function<void(std::span<const double>)>& take);

// Bytes of a 16-bit stereo WAV file of that many samples.
std::uint64_t sineWavBytes(std::int64_t samples);

inline constexpr std::string_view kMsgRenderCancelled = "the render was cancelled";

struct SineRenderOutcome {
  std::string error;  // empty when the WAV file was written
  std::int64_t samples = 0;
  double gainDecibels = 0.0;  // the gain applied, on the scale of SineRenderRequest::gainDecibels
  int peak = 0;               // the largest magnitude among the written samples, 0 .. 32767
  std::int64_t clipped = 0;   // samples limited to full scale (only with a fixed gain)
};

// Renders to a 16-bit stereo WAV file at wavPath, streamed into a temporary file beside it that
// replaces wavPath only once complete (an interrupt or a failure removes it). A malformed MIDI
// file, and a render that the format or the folder's free space cannot hold, are refused before
// anything is written, the latter with its length in the message. The same request gives the same
// bytes on every system.
SineRenderOutcome renderSineWav(const SineRenderRequest& request, const std::string& wavPath);

// The preview's default name beside its DAT file: "voice.dat" gives "voice.preview.wav", a suffix
// of our own, so that it never falls on the recording the DAT was made from.
std::string defaultPreviewPath(const std::string& datPath);

// How the preview plays a device: its level law, and on the SC-88 the level following the bend.
DeviceSound deviceSoundOf(MidiDevice device);

// "12.5 s", "3 min 20 s", "2 h 05 min", "1.3 days", "5.7 years": how long a render would last.
std::string describeRenderLength(std::int64_t samples, int sampleRate);

}  // namespace tessaline
