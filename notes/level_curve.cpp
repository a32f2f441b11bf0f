#include "notes/level_curve.h"

namespace tessaline {

std::int32_t quietestSoundingAmplitude(std::int32_t maxAmplitude, MidiDevice device) {
  // Bisection over a monotone step: level(low - 1) is 0 (or low is 1), level(high) is above 0.
  std::int32_t low = 1;
  std::int32_t high = maxAmplitude;  // level 127
  while (low < high) {
    const std::int32_t middle = low + (high - low) / 2;
    if (levelFromAmplitude(middle, maxAmplitude, device) > 0)
      high = middle;
    else
      low = middle + 1;
  }
  return high;
}

}  // namespace tessaline
