#pragma once

#include <cstdint>

#include "frames/pitch_matrix.h"

namespace tessaline {

// The cost rules that every search of tracking shares: the amplitude ratio of two slots is louder
// over softer times kRatioScale, capped at kMaxRatio and truncated, and multiplies their pitch
// distance, so no term exceeds kMaxTerm.
inline constexpr double kRatioScale = 1000.0;
inline constexpr double kMaxRatio = 10000.0;
inline constexpr std::int32_t kMaxTerm = 10000 * (kHighestWholePitch - kLowestWholePitch);

// An order of a frame's slots packed as eight 3-bit fields: bits 3i .. 3i+2 name the slot that
// moves to position i; positions from the voice count on name their own slot.
using PackedOrder = std::uint32_t;

// The slot that moves to position (0 .. 7) in a packed order.
constexpr int slotAt(PackedOrder order, int position) {
  return static_cast<int>((order >> (3 * position)) & 7u);
}

}  // namespace tessaline
