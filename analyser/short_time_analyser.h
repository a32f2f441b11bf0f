#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analyser/analysis_settings.h"
#include "analyser/partial_tracker.h"
#include "analyser/peak_picker.h"

namespace tessaline::audio {

// DAT frames per second of audio.
inline constexpr int kFramesPerSecond = 60;

// The sample on which frame k is centred: round((k + 1/2) x sampleRate / 60), with no
// resampling. A converted frame k sounds from k/60 to (k + 1)/60 s, so it describes the middle of
// the sound it will play.
inline std::int64_t frameCentre(std::int64_t frame, int sampleRate) {
  return ((2 * frame + 1) * sampleRate + kFramesPerSecond) / (2 * kFramesPerSecond);
}

// Frames for this many samples: every frame whose 1/60 s begins before the last sample ends,
// so a last partial frame of audio still gives a frame.
inline std::int64_t frameCountFor(std::int64_t samples, int sampleRate) {
  return (samples * kFramesPerSecond + sampleRate - 1) / sampleRate;
}

// The whole analysis of one mono signal, fed in blocks of any size; its memory does not grow
// with the length of the signal.
//
//   ShortTimeAnalyser analyser(rate, settings);
//   std::vector<AnalysedFrame> frames;
//   while (more audio) { analyser.feed(block, frames); consume(frames); frames.clear(); }
//   analyser.finish(frames); consume(frames);
//
// Frames come out in order, each exactly once, kTrackerLag frames and half a window after the
// samples they need. Each holds its peaks (PeakPicker) and its slots (PartialTracker).
// The window spans several frames, so on its own it would smear a sound over the silence around
// it: the partials of a frame together never get more than kLocalPowerMargin times the power of
// the frame's own 1/60 s of audio (they are scaled down to it, and dropped below the floor).
// Samples are in full scale (a sine of peak 1.0 measures amplitude 1.0); a sample that is not a
// finite number counts as 0, and samples beyond +-kSampleLimit are clipped there, so any input
// gives finite results.
class ShortTimeAnalyser {
 public:
  static constexpr float kSampleLimit = 10000.0f;
  static constexpr double kLocalPowerMargin = 2.0;

  // sampleRate within kMinSampleRate..kMaxSampleRate and settings accepted by checkSettings;
  // anything else is a programming error and throws std::invalid_argument.
  ShortTimeAnalyser(int sampleRate, const AnalysisSettings& settings);

  void feed(std::span<const float> samples, std::vector<AnalysedFrame>& frames);
  // The signal has ended: analyses the frames still to come, the audio after the end read as
  // silence. Feeding again afterwards starts nothing new; use a fresh analyser.
  void finish(std::vector<AnalysedFrame>& frames);

  int sampleRate() const { return sampleRate_; }
  std::int64_t samplesFed() const { return samplesFed_; }
  const PeakPicker& peakPicker() const { return picker_; }

 private:
  void analyseReadyFrames(std::vector<AnalysedFrame>& frames);
  void analyseFrame(std::vector<AnalysedFrame>& frames);
  void limitToLocalPower(std::span<const float> window, std::vector<Peak>& peaks) const;

  int sampleRate_;
  PeakPicker picker_;
  PartialTracker tracker_;
  Ranking rank_;
  double floorAmplitude_;
  // The signal preceded by halfWindow zeros: frame k's window starts at padded index
  // frameCentre(k). buffer_[0] is padded index bufferStart_.
  std::vector<float> buffer_;
  std::int64_t bufferStart_ = 0;
  std::int64_t samplesFed_ = 0;
  std::int64_t nextFrame_ = 0;
  bool finished_ = false;
  std::vector<Peak> peaks_;
  std::vector<double> formants_;  // stays empty unless ranked formant first
};

}  // namespace tessaline::audio
