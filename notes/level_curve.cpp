#include "notes/level_curve.h"

#include <cmath>

namespace tessaline {

int levelFromAmplitude(std::int32_t amplitude, std::int32_t maxAmplitude, MidiDevice device) {
  // The operation order is fixed (two multiplications by 127, not one by 16129) so that levels
  // match bit for bit.
  if (profileOf(device).levelCurve == LevelCurve::linear) {
    double x = amplitude * 127.0;
    x = x / maxAmplitude;
    return static_cast<int>(std::trunc(x + 0.5));
  }
  double x = amplitude * 127.0;
  x = x * 127.0;
  x = x / maxAmplitude;
  return static_cast<int>(std::trunc(std::sqrt(x) + 0.5));
}

}  // namespace tessaline
