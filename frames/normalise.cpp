/*
 * Finds the loudest amplitude in a range of frames and silences the slots that are too quiet
 * beside it or lie past the voices. normaliseFrames finishes the scan first, because the threshold
 * depends on every frame.
 */
#include "frames/normalise.h"

#include <algorithm>

namespace tessaline {

std::int32_t loudestAmplitude(FrameTable table, std::int32_t begin, std::int32_t end) {
  std::int32_t loudest = 1;
  for (std::int32_t f = begin; f < end; ++f) {
    for (const PartialEntry& entry : table.frames[f].slots)
      loudest = std::max(loudest, entry.amplitude);
  }
  return loudest;
}

void silenceQuietSlots(FrameTable table, int voices, int channels, std::int32_t maxAmplitude,
                       std::int32_t begin, std::int32_t end) {
  // A maximum of 1000 gives 3, so 2 is silenced and 3 stays; below 256 the threshold is 0.
  const std::int32_t threshold = maxAmplitude / 256;
  // Without a branch: which slots are quiet changes from frame to frame, past predicting.
  for (std::int32_t f = begin; f < end; ++f) {
    auto& slots = table.frames[f].slots;
    for (int s = 0; s < channels; ++s) {
      const std::int32_t amplitude = slots[s].amplitude;
      slots[s].amplitude = amplitude < threshold || s >= voices ? 0 : amplitude;
    }
  }
}

std::int32_t normaliseFrames(FrameTable table, int voices, int channels) {
  const std::int32_t maxAmplitude = loudestAmplitude(table, 0, table.frameCount);
  silenceQuietSlots(table, voices, channels, maxAmplitude, 0, table.frameCount);
  return maxAmplitude;
}

}  // namespace tessaline
