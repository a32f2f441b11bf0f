/*
 * Turns samples that arrive in pieces of any length into analysed frames. feed buffers them and
 * analyses each frame whose window has fully arrived; finish supplies silence for the remaining
 * frames, then empties the tracker, after which both calls do nothing. Half a window of zeros
 * precedes the first sample, so in buffer positions a frame's window starts at the sample number
 * of its centre.
 */
#include "analyser/short_time_analyser.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tessaline::audio {
namespace {

// Called within the picker's argument list, so bad values throw before PeakPicker sizes its window
// from them.
const AnalysisSettings& checked(int sampleRate, const AnalysisSettings& settings) {
  if (sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate)
    throw std::invalid_argument("ShortTimeAnalyser: sample rate out of range");
  if (!checkSettings(settings).empty())
    throw std::invalid_argument("ShortTimeAnalyser: " + checkSettings(settings));
  return settings;
}

}  // namespace

ShortTimeAnalyser::ShortTimeAnalyser(int sampleRate, const AnalysisSettings& settings)
    : sampleRate_(sampleRate),
      picker_(sampleRate, checked(sampleRate, settings)),
      tracker_(settings.partials, settings.rank),
      rank_(settings.rank),
      floorAmplitude_(std::pow(10.0, settings.floorDb / 20.0)),
      buffer_(picker_.halfWindow(), 0.0f) {}

void ShortTimeAnalyser::feed(std::span<const float> samples, std::vector<AnalysedFrame>& frames) {
  if (finished_)
    return;
  buffer_.reserve(buffer_.size() + samples.size());
  for (const float sample : samples) {
    // A single NaN would spread to all bins of each window holding it, and clamp would let it
    // through.
    buffer_.push_back(std::isfinite(sample) ? std::clamp(sample, -kSampleLimit, kSampleLimit)
                                            : 0.0f);
  }
  // Counts real samples only, without the leading zeros, because finish derives the number of
  // frames from it.
  samplesFed_ += static_cast<std::int64_t>(samples.size());
  analyseReadyFrames(frames);
}

void ShortTimeAnalyser::finish(std::vector<AnalysedFrame>& frames) {
  if (finished_)
    return;
  finished_ = true;
  const std::int64_t frameCount = frameCountFor(samplesFed_, sampleRate_);
  const auto window = static_cast<std::int64_t>(picker_.windowLength());
  while (nextFrame_ < frameCount) {
    // Silence after the end, as far as this frame's window reaches.
    const std::int64_t end = frameCentre(nextFrame_, sampleRate_) + window;
    const std::int64_t have = bufferStart_ + static_cast<std::int64_t>(buffer_.size());
    if (have < end)
      buffer_.resize(buffer_.size() + static_cast<std::size_t>(end - have), 0.0f);
    analyseFrame(frames);
  }
  tracker_.finish(frames);
  buffer_.clear();
  buffer_.shrink_to_fit();
}

void ShortTimeAnalyser::analyseReadyFrames(std::vector<AnalysedFrame>& frames) {
  const auto window = static_cast<std::int64_t>(picker_.windowLength());
  while (frameCentre(nextFrame_, sampleRate_) + window <=
         bufferStart_ + static_cast<std::int64_t>(buffer_.size())) {
    analyseFrame(frames);
  }
  // Drop what no later frame needs, in large steps so that the copying stays linear. A window
  // shorter than the step between frames may start beyond what has arrived.
  const std::int64_t needed = std::min(frameCentre(nextFrame_, sampleRate_) - bufferStart_,
                                       static_cast<std::int64_t>(buffer_.size()));
  // Waiting until half the buffer is spent means an erase moves about as many samples as it drops,
  // at most: with 1000 held, 400 spent ones stay, while 500 go and 500 move.
  if (needed > 0 && static_cast<std::size_t>(needed) >= buffer_.size() / 2) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + needed);
    bufferStart_ += needed;
  }
}

void ShortTimeAnalyser::analyseFrame(std::vector<AnalysedFrame>& frames) {
  const std::int64_t start = frameCentre(nextFrame_, sampleRate_) - bufferStart_;
  const std::span<const float> window = std::span<const float>(buffer_).subspan(
      static_cast<std::size_t>(start), picker_.windowLength());
  // Must come before findFormants, which reads the power spectrum this call leaves in the picker.
  picker_.findPeaks(window, peaks_);
  if (rank_ == Ranking::formants)
    picker_.findFormants(formants_);
  limitToLocalPower(window, peaks_);
  tracker_.push(nextFrame_, peaks_, frames, formants_);
  ++nextFrame_;
}

// The window can be far longer than a frame, so its peaks may carry sound from before or after the
// frame. Their summed power is held to the mean square measured around the centre by one common
// scale, which keeps their proportions.
void ShortTimeAnalyser::limitToLocalPower(std::span<const float> window,
                                          std::vector<Peak>& peaks) const {
  if (peaks.empty())
    return;
  // The frame's own sixtieth of a second, centred on it.
  const std::size_t half = std::min<std::size_t>(
      picker_.halfWindow(), static_cast<std::size_t>(sampleRate_ / kFramesPerSecond / 2));
  double local = 0.0;
  for (std::size_t n = picker_.halfWindow() - half; n <= picker_.halfWindow() + half; ++n)
    local += static_cast<double>(window[n]) * window[n];
  local /= static_cast<double>(2 * half + 1);
  double partials = 0.0;
  // A sine of amplitude A has mean square A²/2, comparable with the local figure.
  for (const Peak& peak : peaks)
    partials += peak.amplitude * peak.amplitude / 2.0;
  const double allowed = kLocalPowerMargin * local;
  if (partials <= allowed)
    return;
  // Peaks of 0.8 and 0.6 sum to 0.5; if 0.125 is allowed, the scale is 0.5 and they become 0.4 and
  // 0.3.
  const double scale = std::sqrt(allowed / partials);
  for (Peak& peak : peaks)
    peak.amplitude *= scale;
  // Scaling can push peaks below the floor again; a silent centre brings them all to zero, so none
  // remain. The negated test also drops a NaN.
  std::erase_if(peaks, [&](const Peak& peak) { return !(peak.amplitude >= floorAmplitude_); });
}
}  // namespace tessaline::audio
