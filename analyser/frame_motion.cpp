#include "analyser/frame_motion.h"

#include <algorithm>
#include <cmath>

namespace tessaline::audio {
namespace {

// Peaks of the earlier frame that vote: the strongest few carry a voice's harmonics.
constexpr std::size_t kVoters = 8;
// A peak matches a moved one within half a percent.
constexpr double kTolerance = 1.005;
// When a ratio of 1 already carries this share of the voters' amplitude, no other is tried.
constexpr double kSteadyShare = 0.9;

// The peak of `now` nearest to hz (in ratio) if within the tolerance, otherwise none.
const Peak* nearest(std::span<const Peak> now, double hz) {
  const auto it = std::lower_bound(now.begin(), now.end(), hz,
                                   [](const Peak& peak, double f) { return peak.frequencyHz < f; });
  const Peak* best = nullptr;
  double bestRatio = kTolerance;
  for (auto at = it == now.begin() ? it : it - 1; at != now.end() && at <= it; ++at) {
    const double ratio = std::max(at->frequencyHz / hz, hz / at->frequencyHz);
    if (ratio <= bestRatio) {
      bestRatio = ratio;
      best = &*at;
    }
  }
  return best;
}

}  // namespace

double FrameMotion::estimate(std::span<const Peak> before, std::span<const Peak> now) {
  if (before.empty() || now.empty())
    return 1.0;
  strongest_.assign(before.begin(), before.end());
  const std::size_t voters = std::min(kVoters, strongest_.size());
  std::partial_sort(strongest_.begin(), strongest_.begin() + static_cast<std::ptrdiff_t>(voters),
                    strongest_.end(),
                    [](const Peak& a, const Peak& b) { return a.amplitude > b.amplitude; });
  strongest_.resize(voters);

  const auto score = [&](double ratio) {
    double matched = 0.0;
    for (const Peak& peak : strongest_) {
      if (const Peak* next = nearest(now, peak.frequencyHz * ratio))
        matched += std::min(peak.amplitude, next->amplitude);
    }
    return matched;
  };
  double total = 0.0;
  for (const Peak& peak : strongest_)
    total += peak.amplitude;
  double best = 1.0;
  double bestScore = score(1.0);
  // Otherwise every ratio that carries a voter onto a peak of `now` is a candidate; of equal
  // scores the smallest motion wins.
  if (bestScore < kSteadyShare * total) {
    double bestDistance = 1.0;
    for (const Peak& voter : strongest_) {
      auto it = std::lower_bound(now.begin(), now.end(), voter.frequencyHz / kMaxMotionRatio,
                                 [](const Peak& peak, double f) { return peak.frequencyHz < f; });
      for (; it != now.end() && it->frequencyHz <= voter.frequencyHz * kMaxMotionRatio; ++it) {
        const double ratio = it->frequencyHz / voter.frequencyHz;
        const double distance = std::max(ratio, 1.0 / ratio);
        const double s = score(ratio);
        if (s > bestScore || (s == bestScore && distance < bestDistance)) {
          bestScore = s;
          best = ratio;
          bestDistance = distance;
        }
      }
    }
  }
  if (!(bestScore > 0.0))
    return 1.0;
  // The weighted mean of the matched pairs' own ratios, in the log domain.
  double sumLog = 0.0, sumWeight = 0.0;
  for (const Peak& peak : strongest_) {
    if (const Peak* next = nearest(now, peak.frequencyHz * best)) {
      const double weight = std::min(peak.amplitude, next->amplitude);
      sumLog += weight * std::log(next->frequencyHz / peak.frequencyHz);
      sumWeight += weight;
    }
  }
  return std::exp(sumLog / sumWeight);
}

}  // namespace tessaline::audio
