#include "analysis/pitch_matrix.h"

#include <algorithm>

#include "analysis/pitch_scale.h"

namespace tessaline {

std::int32_t wholePitchOf(std::int32_t frequencyField) {
  return static_cast<std::int32_t>(thirdsFromFrequency(std::max(frequencyField, 1)));
}

void buildPitchMatrix(FrameTable table, int channels, PitchMatrix& pitches) {
  const int columns = std::clamp(channels, 0, kSlotsPerFrame);
  pitches.reset(static_cast<std::size_t>(std::max(table.frameCount, 0)));
  for (std::int32_t f = 0; f < table.frameCount; ++f) {
    const auto& slots = table.frames[f].slots;
    auto& row = pitches[static_cast<std::size_t>(f)];
    for (int s = 0; s < columns; ++s)
      row[s] = wholePitchOf(slots[s].frequency);
  }
}

}  // namespace tessaline
