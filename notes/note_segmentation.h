#pragma once

#include <cstdint>

#include "analysis/frame_table.h"
#include "analysis/slot_matrix.h"
#include "notes/device_profile.h"

namespace tessaline {

// A note moved into another channel keeps that channel for this many frames after its last one,
// and its slot is cleared there, so the note can end before anything else starts in it.
inline constexpr int kNoteTailFrames = 3;

// Rows the occupancy table needs for a table of frameCount frames: the channel search and the
// tail marks reach two rows past the last frame.
inline std::size_t occupancyRowsFor(std::int32_t frameCount) {
  return static_cast<std::size_t>(frameCount) + kNoteTailFrames;
}

// Cuts every voice (slot 0 .. voices-1) into notes. A note ends where the pitch range inside it
// reaches the device's split range and where a sounding run ends; its number is the middle of its
// range, capped at the device's note ceiling. With more channels than voices, every note that
// ends inside the table moves to the lowest channel free over its frames and kNoteTailFrames
// after them: its entries are exchanged into that channel's slot of the same frames and the slot
// is cleared in the tail frames.
//
// noteStarts is reset to frameCount rows: [f][c] is the note number starting at frame f in
// channel c, 0 for none (numbers below 0 can occur). occupancy is reset to
// occupancyRowsFor(frameCount) rows: [f][c] is 1 while channel c is taken at frame f.
// Expects 1 <= voices <= channels <= kSlotsPerFrame, maxAmplitude >= 1 and at least the
// loudest amplitude, and the table's padding past the last frame, where the tail frames of a
// note that ends at the last frame land.
void segmentNotes(FrameTable table, int voices, int channels, MidiDevice device,
                  std::int32_t maxAmplitude, SlotMatrix& noteStarts, SlotMatrix& occupancy);

}  // namespace tessaline
