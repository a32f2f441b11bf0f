#include "analyser/peak_picker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>

namespace tessaline::audio {
namespace {

// Symmetric 4-term Blackman-Harris window: side lobes at -92 dB, main lobe +-4 bins wide.
std::vector<float> blackmanHarris(std::size_t length) {
  constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
  std::vector<float> window(length);
  const double step = 2.0 * std::numbers::pi / static_cast<double>(length - 1);
  for (std::size_t n = 0; n < length; ++n) {
    const double x = step * static_cast<double>(n);
    window[n] =
        static_cast<float>(a0 - a1 * std::cos(x) + a2 * std::cos(2 * x) - a3 * std::cos(3 * x));
  }
  return window;
}

std::size_t halfWindowFor(int sampleRate, double lowestHz) {
  const double periods = kWindowPeriods * sampleRate / lowestHz;
  return std::max<std::size_t>(2, static_cast<std::size_t>(periods / 2.0 + 0.5));
}

}  // namespace

PeakPicker::PeakPicker(int sampleRate, const AnalysisSettings& settings)
    : sampleRate_(sampleRate),
      lowestHz_(settings.lowestHz),
      highestHz_(std::min(settings.highestHz, sampleRate / 2.0)),
      halfWindow_(halfWindowFor(sampleRate, settings.lowestHz)),
      fft_(RealFft::sizeAtLeast(2 * (2 * halfWindow_ + 1))),
      window_(blackmanHarris(2 * halfWindow_ + 1)),
      padded_(fft_.size(), 0.0f),
      bins_(fft_.size() / 2 + 1),
      power_(fft_.size() / 2 + 1, 0.0),
      sums_(fft_.size() / 2 + 3, 0.0),
      envelope_(fft_.size() / 2 + 1, 0.0) {
  double windowSum = 0.0;
  for (const float w : window_)
    windowSum += w;
  // A sine of amplitude A peaks at A x windowSum / 2 in the magnitude spectrum.
  amplitudeScale_ = 2.0 / windowSum;
  const double floorMagnitude = std::pow(10.0, settings.floorDb / 20.0) / amplitudeScale_;
  floorPower_ = floorMagnitude * floorMagnitude;
}

void PeakPicker::findPeaks(std::span<const float> frame, std::vector<Peak>& peaks) {
  peaks.clear();
  firstBin_ = lastBin_ = 0;
  const std::size_t length = window_.size();
  const std::size_t count = std::min(length, frame.size());
  const float* samples = frame.data();
  const float* window = window_.data();
  float* padded = padded_.data();
  for (std::size_t n = 0; n < count; ++n)
    padded[n] = samples[n] * window[n];
  fft_.transform(padded_, bins_);

  const double binHz = sampleRate_ / static_cast<double>(fft_.size());
  const std::size_t lastBin = bins_.size() - 2;  // a peak needs a neighbour on either side
  const auto first = std::max<std::size_t>(1, static_cast<std::size_t>(lowestHz_ / binHz));
  const auto last = std::min(lastBin, static_cast<std::size_t>(highestHz_ / binHz) + 1);
  if (first > last)
    return;
  firstBin_ = first;
  lastBin_ = last;
  for (std::size_t k = first - 1; k <= last + 1; ++k) {
    // Spelled out: std::norm may take the (careful, slower) absolute value first.
    const double re = bins_[k].real(), im = bins_[k].imag();
    power_[k] = re * re + im * im;
  }

  // Local maxima above the floor; only the strongest few are interpolated.
  candidates_.clear();
  for (std::size_t k = first; k <= last; ++k) {
    const double p = power_[k];
    if (p > floorPower_ && std::isfinite(p) && p > power_[k - 1] && p >= power_[k + 1])
      candidates_.push_back(k);
  }
  if (candidates_.size() > kMaxPeaksPerFrame) {
    std::nth_element(candidates_.begin(), candidates_.begin() + kMaxPeaksPerFrame,
                     candidates_.end(),
                     [&](std::size_t a, std::size_t b) { return power_[a] > power_[b]; });
    candidates_.resize(kMaxPeaksPerFrame);
    std::sort(candidates_.begin(), candidates_.end());
  }

  double strongest = 0.0;
  for (const std::size_t k : candidates_) {
    // The parabola through the log powers of the bin and its neighbours; the tiny offset keeps
    // the logarithm finite beside an exactly silent bin.
    constexpr double kTiny = 1e-300;
    const double left = std::log(power_[k - 1] + kTiny);
    const double centre = std::log(power_[k]);
    const double right = std::log(power_[k + 1] + kTiny);
    const double curvature = left - 2.0 * centre + right;
    const double offset = curvature < 0.0 ? 0.5 * (left - right) / curvature : 0.0;
    const double logPeak = centre - 0.25 * (left - right) * offset;
    const double frequency = (static_cast<double>(k) + offset) * binHz;
    if (frequency < lowestHz_ || frequency > highestHz_)
      continue;
    const double peakPower = std::exp(logPeak);
    strongest = std::max(strongest, peakPower);
    peaks.push_back({frequency, std::sqrt(peakPower) * amplitudeScale_});
  }

  const double minimum =
      std::sqrt(strongest * std::pow(10.0, -kPeakRangeDb / 10.0)) * amplitudeScale_;
  std::erase_if(peaks, [&](const Peak& peak) { return peak.amplitude < minimum; });
}

void PeakPicker::findFormants(std::vector<double>& formants) {
  formants.clear();
  if (lastBin_ == 0)
    return;
  // The envelope is coarse: the power of cells of kEnvelopeCellHz, smoothed twice by a moving
  // mean over +-kEnvelopeHalfWidthHz (a triangle), silence beyond the ends of the range (a mean
  // over fewer cells there would move a low voice's first formant towards the range's end).
  const double binHz = sampleRate_ / static_cast<double>(fft_.size());
  const std::size_t first = firstBin_;
  const std::size_t last = std::min(lastBin_, static_cast<std::size_t>(kFormantHighestHz / binHz));
  const auto cell = std::max<std::size_t>(1, static_cast<std::size_t>(kEnvelopeCellHz / binHz));
  const std::size_t cells = last >= first ? (last - first + 1) / cell : 0;
  const auto half = std::max<std::size_t>(
      1, static_cast<std::size_t>(kEnvelopeHalfWidthHz / (binHz * static_cast<double>(cell))));
  if (cells < 3)
    return;
  for (std::size_t c = 0; c < cells; ++c) {
    double sum = 0.0;
    for (std::size_t k = first + c * cell; k < first + (c + 1) * cell; ++k)
      sum += power_[k];
    envelope_[c] = sum;
  }
  const auto width = static_cast<double>(2 * half + 1);
  for (int pass = 0; pass < 2; ++pass) {
    // The sums are all made before the pass writes, so it smooths in place.
    sums_[0] = 0.0;
    for (std::size_t c = 0; c < cells; ++c)
      sums_[c + 1] = sums_[c] + envelope_[c];
    for (std::size_t c = 0; c < cells; ++c) {
      const std::size_t low = c - std::min(half, c);
      const std::size_t high = std::min(cells - 1, c + half);
      envelope_[c] = (sums_[high + 1] - sums_[low]) / width;
    }
  }

  const auto centreHz = [&](std::size_t c) {
    return (static_cast<double>(first + c * cell) + 0.5 * static_cast<double>(cell - 1)) * binHz;
  };
  // A formant's envelope holds at least a peak's share of power above the floor.
  const double floor = floorPower_ / width;
  maxima_.clear();
  for (std::size_t c = 1; c + 1 < cells; ++c) {
    const double e = envelope_[c];
    if (e > envelope_[c - 1] && e >= envelope_[c + 1] && e > floor &&
        centreHz(c) >= kFormantLowestHz)
      maxima_.push_back({e, c});
  }
  // The strongest first; a maximum within the smoothing's reach of a stronger one is the ripple
  // of harmonics spaced about as widely as the smoothing, not a formant of its own.
  std::sort(maxima_.begin(), maxima_.end(), std::greater<>());
  std::array<std::size_t, kFormantCount> found{};
  std::size_t count = 0;
  for (const auto& [e, c] : maxima_) {
    if (count == kFormantCount)
      break;
    const bool apart = std::none_of(
        found.begin(), found.begin() + static_cast<std::ptrdiff_t>(count),
        [&](std::size_t other) { return std::max(c, other) - std::min(c, other) <= 2 * half; });
    if (apart)
      found[count++] = c;
  }
  for (std::size_t i = 0; i < count; ++i)
    formants.push_back(centreHz(found[i]));
  std::sort(formants.begin(), formants.end());
}

}  // namespace tessaline::audio
