#pragma once

#include <cstdint>
#include <vector>

#include "analyser/partial_tracker.h"

namespace tessaline::audio {

// A full-scale sine (peak 1.0) is written with this amplitude: 2147 times below the largest
// value the format holds, so material up to 66 dB over full scale still fits.
inline constexpr std::int32_t kFullScaleAmplitude = 1'000'000;
inline constexpr std::size_t kDatFrameBytes = 64;

// The DAT field of an amplitude (1.0 = full scale): rounded, at most INT32_MAX, never negative.
std::int32_t amplitudeField(double amplitude);
// The DAT field of a frequency in hertz: tenths of a hertz, rounded, within 0..INT32_MAX.
std::int32_t frequencyField(double frequencyHz);

// Appends one 64-byte frame: for each slot the little-endian signed 32-bit amplitude, then
// frequency. An empty slot, or one whose amplitude rounds to 0, is written as two zeros.
void appendDatFrame(const SlotFrame& slots, std::vector<std::uint8_t>& out);

}  // namespace tessaline::audio
