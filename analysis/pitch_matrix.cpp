/*
 * Turns the frequency fields of a frame table into whole pitches, row f of the matrix belonging to
 * frame f.
 */
#include "analysis/pitch_matrix.h"

#include <algorithm>

#include "analysis/pitch_scale.h"

namespace tessaline {

std::int32_t wholePitchOf(std::int32_t frequencyField) {
  return static_cast<std::int32_t>(thirdsFromFrequency(std::max(frequencyField, 1)));
}

void buildPitchMatrix(FrameTable table, int columns, PitchMatrix& pitches) {
  columns = std::clamp(columns, 0, kSlotsPerFrame);
  pitches.resizeForOverwrite(static_cast<std::size_t>(std::max(table.frameCount, 0)));
  for (std::int32_t f = 0; f < table.frameCount; ++f) {
    const auto& slots = table.frames[f].slots;
    // Starts zeroed, so slots from columns up hold pitch 0 when the whole row is stored.
    PitchMatrix::Row row{};
    for (int s = 0; s < columns; ++s)
      row[s] = static_cast<std::int16_t>(wholePitchOf(slots[s].frequency));
    pitches[static_cast<std::size_t>(f)] = row;
  }
}

}  // namespace tessaline
