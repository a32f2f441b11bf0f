#pragma once

#include <cstdint>

#include "frames/frame_table.h"

namespace tessaline {

// Finds the loudest amplitude of all eight slots of every whole frame (at least 1), then, in
// slots 0 .. channels-1, zeroes amplitudes below 1/256 of it and every slot at or above voices.
// Frequencies and slots channels .. 7 stay as read. Returns the loudest amplitude.
std::int32_t normaliseFrames(FrameTable table, int voices, int channels);

// The two halves of normaliseFrames, for a part of the frames at a time: the loudest amplitude
// of frames begin .. end-1 (at least 1), and the zeroing of frames begin .. end-1 for a file
// whose loudest amplitude is maxAmplitude.
std::int32_t loudestAmplitude(FrameTable table, std::int32_t begin, std::int32_t end);
void silenceQuietSlots(FrameTable table, int voices, int channels, std::int32_t maxAmplitude,
                       std::int32_t begin, std::int32_t end);

}  // namespace tessaline
