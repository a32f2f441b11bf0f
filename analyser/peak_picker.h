#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "analyser/analysis_settings.h"
#include "analyser/real_fft.h"

namespace tessaline::audio {

// A sinusoidal peak of one frame's spectrum.
struct Peak {
  double frequencyHz = 0.0;
  double amplitude = 0.0;  // linear: a sine of peak value 1.0 (full scale) measures 1.0
};

// The window spans this many periods of the lowest partial sought: enough to keep neighbouring
// harmonics of that fundamental apart with the window's main lobe of +-4 bins.
inline constexpr double kWindowPeriods = 4.5;
// At most this many of the strongest peaks of a frame (by their highest bin) are kept.
inline constexpr std::size_t kMaxPeaksPerFrame = 32;
// Peaks more than this far below a frame's strongest are its window's side lobes (at -92 dB) or
// rounding noise, not partials.
inline constexpr double kPeakRangeDb = 90.0;

// Formants: the peaks of a frame's spectral envelope, its power summed in cells of about
// kEnvelopeCellHz and smoothed twice over +-kEnvelopeHalfWidthHz (wider than the spacing of most
// voices' harmonics), sought from kFormantLowestHz to kFormantHighestHz. Two formants closer than
// about twice the half width are found as one.
inline constexpr std::size_t kFormantCount = 4;
inline constexpr double kEnvelopeCellHz = 35.0;
inline constexpr double kEnvelopeHalfWidthHz = 150.0;
inline constexpr double kFormantLowestHz = 200.0;
inline constexpr double kFormantHighestHz = 5000.0;

// Finds the sinusoidal peaks of one frame: a 4-term Blackman-Harris window, zero-padded at least
// 2x (to a size the transform computes fast); frequency and amplitude by a parabola through the log
// magnitude of the highest bin and its neighbours, amplitude corrected for the window's gain.
class PeakPicker {
 public:
  // sampleRate and settings as accepted by checkSettings and kMin/kMaxSampleRate.
  PeakPicker(int sampleRate, const AnalysisSettings& settings);

  // The window covers the samples centre - halfWindow() .. centre + halfWindow().
  std::size_t halfWindow() const { return halfWindow_; }
  std::size_t windowLength() const { return 2 * halfWindow_ + 1; }
  std::size_t transformSize() const { return fft_.size(); }

  // frame: windowLength() samples centred on the frame's instant. Replaces peaks with the frame's
  // peaks between the lowest and highest frequency, above the floor, in rising frequency.
  void findPeaks(std::span<const float> frame, std::vector<Peak>& peaks);
  // The frame of the last findPeaks: replaces formants with the frequencies of the up to
  // kFormantCount strongest maxima of its envelope that lie above the floor, in rising frequency.
  void findFormants(std::vector<double>& formants);

 private:
  double sampleRate_;
  double lowestHz_;
  double highestHz_;
  std::size_t halfWindow_;
  RealFft fft_;
  std::vector<float> window_;
  double amplitudeScale_;  // from a bin's magnitude to a sine's amplitude
  double floorPower_;      // in squared bin magnitude
  std::vector<float> padded_;
  std::vector<std::complex<float>> bins_;
  std::vector<double> power_;
  std::size_t firstBin_ = 0;  // power_ holds the bins firstBin_ - 1 .. lastBin_ + 1 of this frame
  std::size_t lastBin_ = 0;
  std::vector<double> sums_;                            // running sums for the envelope
  std::vector<double> envelope_;                        // smoothed power, same bins as power_
  std::vector<std::pair<double, std::size_t>> maxima_;  // the envelope's: power and bin
  std::vector<std::size_t> candidates_;
};

}  // namespace tessaline::audio
