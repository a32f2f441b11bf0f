/*
 * Turns the slots of a frame into DAT bytes, scaling, rounding and clamping each value to a
 * non-negative 32-bit field.
 */
#include "analyser/dat_encoding.h"

#include <cmath>
#include <limits>

namespace tessaline::audio {
namespace {

std::int32_t roundedField(double value) {
  constexpr double kLargest = std::numeric_limits<std::int32_t>::max();
  if (!(value > 0.0))  // negative, zero and NaN
    return 0;
  const double rounded = std::floor(value + 0.5);
  // Clamped before the cast, since converting a double beyond the integer's range is undefined.
  return rounded >= kLargest ? std::numeric_limits<std::int32_t>::max()
                             : static_cast<std::int32_t>(rounded);
}

void appendLittleEndian(std::int32_t value, std::vector<std::uint8_t>& out) {
  const auto bits = static_cast<std::uint32_t>(value);
  // Shifting gives the same byte order on any machine: 1000 becomes E8 03 00 00.
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

}  // namespace

std::int32_t amplitudeField(double amplitude) {
  return roundedField(amplitude * kFullScaleAmplitude);
}

std::int32_t frequencyField(double frequencyHz) {
  return roundedField(frequencyHz * 10.0);
}

void appendDatFrame(const SlotFrame& slots, std::vector<std::uint8_t>& out) {
  for (const SlotPartial& slot : slots) {
    const std::int32_t amplitude = slot.track == 0 ? 0 : amplitudeField(slot.amplitude);
    appendLittleEndian(amplitude, out);
    // Tests the rounded amplitude: 0.0000004 scales to 0.4 and rounds to 0, so its frequency is
    // dropped too.
    appendLittleEndian(amplitude == 0 ? 0 : frequencyField(slot.frequencyHz), out);
  }
}

}  // namespace tessaline::audio
