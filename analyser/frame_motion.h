#pragma once

#include <span>
#include <vector>

#include "analyser/peak_picker.h"

namespace tessaline::audio {

// The largest pitch motion sought between two frames: 12 % a frame, above the fastest moves of
// a voice (about 7 %) and of a glide that must keep its partials (10 %).
inline constexpr double kMaxMotionRatio = 1.12;

// The ratio by which the strongest peaks of one frame moved to the next (all harmonics of a voice
// move by the same ratio): of the ratios that carry one of `before`'s strongest peaks onto a peak
// of `now`, the one that carries the most of their amplitude onto peaks within +-0.5 %, refined
// to the amplitude-weighted mean of the pairs it matches. 1 when nothing moves, or nothing
// matches. Both in rising frequency.
class FrameMotion {
 public:
  double estimate(std::span<const Peak> before, std::span<const Peak> now);

 private:
  std::vector<Peak> strongest_;  // scratch, kept to avoid allocating per frame
};

}  // namespace tessaline::audio
