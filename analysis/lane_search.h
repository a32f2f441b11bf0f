#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/frame_table.h"
#include "analysis/pitch_matrix.h"

namespace tessaline {

// Frames searched at once by searchFrameLanes.
inline constexpr std::size_t kSearchLanes = 8;

// Set in a packed order (PermutationTable's layout: the slot of position i in bits 3i .. 3i+2)
// when another order costs as little.
inline constexpr std::uint32_t kAmbiguousOrder = 1u << 31;
// Set beside kAmbiguousOrder when exactly one other order costs as little, and it differs only by
// exchanging the slots of two positions: those held in 3 bits from kSwapFirstShift and from
// kSwapSecondShift.
inline constexpr std::uint32_t kSwapAlternative = 1u << 30;
inline constexpr int kSwapFirstShift = 24;
inline constexpr int kSwapSecondShift = 27;

// Whether searchFrameLanes can run here: an x86-64 processor with AVX2, in a build for a system
// other than Windows (whose compiler does not keep 256-bit values on the stack aligned).
bool laneSearchAvailable();

// The cheapest order of frames[1 .. 8], each after the frame before it as it stands, for voices
// 2 .. 8: orders[i] is frame i+1's order packed, the one closestOrder picks, with kAmbiguousOrder
// set when another order costs as little (and kSwapAlternative where it applies). pitches[i] is
// frames[i]'s row. Only where laneSearchAvailable().
void searchFrameLanes(const AnalysisFrame* frames, const PitchMatrix::Row* pitches, int voices,
                      std::uint32_t* orders);

}  // namespace tessaline
