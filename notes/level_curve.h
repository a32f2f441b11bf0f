#pragma once

#include <cmath>
#include <cstdint>

#include "notes/device_profile.h"

namespace tessaline {

// MIDI level 0..127 of an amplitude (0 .. maxAmplitude, maxAmplitude >= 1) on a level curve.
// Level 127 is the loudest amplitude. Inline: it runs for every slot of every frame.
inline int levelOnCurve(std::int32_t amplitude, std::int32_t maxAmplitude, LevelCurve curve) {
  // The operation order is fixed (two multiplications by 127, not one by 16129) so that levels
  // match bit for bit. The conversion to int truncates toward zero by itself.
  if (curve == LevelCurve::linear) {
    double x = amplitude * 127.0;
    x = x / maxAmplitude;
    return static_cast<int>(x + 0.5);
  }
  double x = amplitude * 127.0;
  x = x * 127.0;
  x = x / maxAmplitude;
  return static_cast<int>(std::sqrt(x) + 0.5);
}

// The level on the device's curve: linear for the Vornalyte, square root for the others.
inline int levelFromAmplitude(std::int32_t amplitude, std::int32_t maxAmplitude,
                              MidiDevice device) {
  return levelOnCurve(amplitude, maxAmplitude, profileOf(device).levelCurve);
}

// The smallest amplitude (1 .. maxAmplitude) whose level is above 0. Levels never fall as the
// amplitude rises, so every amplitude from here up sounds and every one from 0 to here is
// silent: one comparison tells a sounding frame without computing its level.
std::int32_t quietestSoundingAmplitude(std::int32_t maxAmplitude, MidiDevice device);

}  // namespace tessaline
