/*
 * Turns the frequency fields of a frame table into whole pitches; storage is sized before any row
 * is filled, so separate row ranges can be filled independently.
 */
#include "frames/pitch_matrix.h"

#include <algorithm>

#include "frames/pitch_scale.h"

namespace tessaline {

std::int32_t wholePitchOf(std::int32_t frequencyField, const FrequencyLogs& logs) {
  // Raising the field to 1 keeps the logarithm finite: a field of 0 gives -228.72, truncated to
  // -228.
  return static_cast<std::int32_t>(thirdsFromLog(logs.of(std::max(frequencyField, 1))));
}

void buildPitchMatrix(FrameTable table, int columns, PitchMatrix& pitches) {
  sizePitchMatrix(table, pitches);
  fillPitchRows(table, columns, pitches, 0, table.frameCount);
}

void sizePitchMatrix(FrameTable table, PitchMatrix& pitches) {
  pitches.resizeForOverwrite(static_cast<std::size_t>(std::max(table.frameCount, 0)));
}

void fillPitchRows(FrameTable table, int columns, PitchMatrix& pitches, std::int32_t begin,
                   std::int32_t end, const FrequencyLogs& logs) {
  columns = std::clamp(columns, 0, kSlotsPerFrame);
  constexpr std::int32_t kLogsAhead = 8;
  for (std::int32_t f = begin; f < end; ++f) {
    // The last eight rows of a range prefetch nothing, so no frame at or past end is touched.
    if (f + kLogsAhead < end) {
      for (int s = 0; s < columns; ++s)
        logs.prefetch(table.frames[f + kLogsAhead].slots[s].frequency);
    }
    const auto& slots = table.frames[f].slots;
    // Starts zeroed because sizing leaves old entries in place.
    PitchMatrix::Row row{};
    for (int s = 0; s < columns; ++s)
      row[s] = static_cast<std::int16_t>(wholePitchOf(slots[s].frequency, logs));
    pitches[static_cast<std::size_t>(f)] = row;
  }
}

}  // namespace tessaline
