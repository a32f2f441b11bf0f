/*
 * Silences slots that are quiet against the loudest amplitude, in two passes, because the
 * threshold depends on every frame and must be known before a slot is changed.
 */
#include "analysis/normalise.h"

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
  // Whole division: a maximum of 1000 gives 3, so 2 is zeroed and 3 stays. Below 256 the threshold
  // is 0, and only negative amplitudes fall under it.
  const std::int32_t threshold = maxAmplitude / 256;
  for (std::int32_t f = begin; f < end; ++f) {
    auto& slots = table.frames[f].slots;
    for (int s = 0; s < channels; ++s) {
      if (slots[s].amplitude < threshold || s >= voices)
        slots[s].amplitude = 0;
    }
  }
}

std::int32_t normaliseFrames(FrameTable table, int voices, int channels) {
  const std::int32_t maxAmplitude = loudestAmplitude(table, 0, table.frameCount);
  silenceQuietSlots(table, voices, channels, maxAmplitude, 0, table.frameCount);
  return maxAmplitude;
}

}  // namespace tessaline
