#pragma once

#include <cstdint>

#include "frames/frame_table.h"
#include "frames/frequency_logs.h"
#include "frames/slot_matrix.h"

namespace tessaline {

// The whole-numbered pitch, in thirds of a semitone, of every slot of every frame: entry [f][s]
// belongs to slot s of frame f. Partial tracking compares these instead of logarithms, and note
// segmentation takes a frame's note from them. 16 bits hold every whole pitch (see below).
using PitchMatrix = SlotTable<std::int16_t>;

// The range of wholePitchOf: frequency fields of 1 (or less) and of 2147483647.
inline constexpr std::int32_t kLowestWholePitch = -228;
inline constexpr std::int32_t kHighestWholePitch = 887;
static_assert(kLowestWholePitch >= INT16_MIN && kHighestWholePitch <= INT16_MAX);

// thirdsFromFrequency of a frequency field (tenths of a hertz) truncated toward zero. A field of
// 0 or less has no pitch of its own and is read as 1 (0.1 Hz).
std::int32_t wholePitchOf(std::int32_t frequencyField, const FrequencyLogs& logs = kUnkeptLogs);

// Resizes pitches to the table's frame count and fills columns 0 .. columns-1 of every row from
// the frame table; the other columns are 0. A conversion needs the voices' columns only: the
// other slots are silent and never compared.
void buildPitchMatrix(FrameTable table, int columns, PitchMatrix& pitches);

// The same in two steps, so that parts of the rows can be filled on different threads: size the
// matrix, then fill rows [begin, end) (each row depends on its own frame only), taking the
// logarithms from logs.
void sizePitchMatrix(FrameTable table, PitchMatrix& pitches);
void fillPitchRows(FrameTable table, int columns, PitchMatrix& pitches, std::int32_t begin,
                   std::int32_t end, const FrequencyLogs& logs = kUnkeptLogs);

}  // namespace tessaline
