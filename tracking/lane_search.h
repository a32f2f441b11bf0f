#pragma once

#include <cstddef>
#include <cstdint>

#include "frames/frame_table.h"
#include "frames/pitch_matrix.h"

namespace tessaline {

// The most frames searchFrameLanes takes at once.
inline constexpr std::size_t kMaxSearchLanes = 16;

// Set in a packed order (see PackedOrder) when another order costs as little.
inline constexpr std::uint32_t kAmbiguousOrder = 1u << 31;
// Set beside kAmbiguousOrder when exactly one other order costs as little, and it differs only by
// exchanging the slots of two positions: those held in 3 bits from kSwapFirstShift and from
// kSwapSecondShift.
inline constexpr std::uint32_t kSwapAlternative = 1u << 30;
inline constexpr int kSwapFirstShift = 24;
inline constexpr int kSwapSecondShift = 27;

// How many frames searchFrameLanes takes at once on this processor: 16 with AVX-512 (F, DQ, BW
// and VL), 8 with AVX2, 0 where it cannot run (other processors, and Windows builds, whose
// compiler does not keep vector values on the stack aligned).
std::size_t searchLaneCount();

// The cheapest order of frames[1 .. groups * lanes], each after the frame before it as it stands,
// for voices 2 .. 8, lanes frames at a time: orders[i] is frame i+1's order packed, the one
// closestOrder picks, with kAmbiguousOrder set when another order costs as little (and
// kSwapAlternative where it applies). pitches[i] is frames[i]'s row. lanes is 8 or 16, at most
// searchLaneCount().
void searchFrameLanes(const AnalysisFrame* frames, const PitchMatrix::Row* pitches, int voices,
                      std::size_t lanes, std::size_t groups, std::uint32_t* orders);

}  // namespace tessaline
