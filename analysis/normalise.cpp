#include "analysis/normalise.h"

#include <algorithm>

namespace tessaline {

std::int32_t normaliseFrames(FrameTable table, int voices, int channels) {
  std::int32_t maxAmplitude = 1;
  for (std::int32_t f = 0; f < table.frameCount; ++f) {
    for (const PartialEntry& entry : table.frames[f].slots) {
      maxAmplitude = std::max(maxAmplitude, entry.amplitude);
    }
  }
  const std::int32_t threshold = maxAmplitude / 256;
  for (std::int32_t f = 0; f < table.frameCount; ++f) {
    auto& slots = table.frames[f].slots;
    for (int s = 0; s < channels; ++s) {
      if (slots[s].amplitude < threshold || s >= voices)
        slots[s].amplitude = 0;
    }
  }
  return maxAmplitude;
}

}  // namespace tessaline
