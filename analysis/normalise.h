#pragma once

#include <cstdint>

#include "analysis/frame_table.h"

namespace tessaline {

// Finds the loudest amplitude of all eight slots of every whole frame (at least 1), then, in
// slots 0 .. channels-1, zeroes amplitudes below 1/256 of it and every slot at or above voices.
// Frequencies and slots channels .. 7 stay as read. Returns the loudest amplitude.
std::int32_t normaliseFrames(FrameTable table, int voices, int channels);

}  // namespace tessaline
