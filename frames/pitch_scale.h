#pragma once

#include <cmath>
#include <cstdint>

namespace tessaline {

// Pitch in thirds of an equal-tempered semitone, 36 to the octave, placed so that 3n is MIDI
// note n (440 Hz is 207). Callers truncate toward zero where they need a whole value.
using PitchThirds = double;

// lnFrequency: std::log of the frequency in hertz. The two constants are 2^(1/36) and the offset
// that puts 440 Hz at 207; they are used exactly as written so results match bit for bit.
inline PitchThirds thirdsFromLog(double lnFrequency) {
  return lnFrequency / std::log(1.0194406437021448) - 109.12894968688775;
}

// frequencyField: tenths of a hertz, at least 1.
inline PitchThirds thirdsFromFrequency(std::int32_t frequencyField) {
  return thirdsFromLog(std::log(frequencyField / 10.0));
}

}  // namespace tessaline
