#pragma once

#include <algorithm>
#include <cstdint>

#include "frames/frame_table.h"
#include "frames/pitch_matrix.h"
#include "frames/slot_matrix.h"
#include "notes/device_profile.h"
#include "parallel/helper_thread.h"

namespace tessaline {

// A note moved into another channel keeps that channel for this many frames after its last one,
// and its slot is cleared there, so the note can end before anything else starts in it.
inline constexpr int kNoteTailFrames = 3;

// Rows the occupancy table needs for a table of frameCount frames: the channel search and the
// tail marks reach two rows past the last frame.
inline std::size_t occupancyRowsFor(std::int32_t frameCount) {
  return static_cast<std::size_t>(frameCount) + kNoteTailFrames;
}

// NoteStartMatrix: [frame][channel] the note number starting there, 0 for none. Eight bits hold
// every note number: whole pitches down to kLowestWholePitch give notes down to -76, and no
// device's note ceiling lies above 127.
using NoteStartMatrix = SlotTable<std::int8_t>;
static_assert(kLowestWholePitch / 3 >= INT8_MIN);

// Which channels are taken at each frame: one bit per channel in a byte per row, so that the
// channel search reads one byte per frame and the table stays small. Its storage is kept from
// one conversion to the next, in blocks whose pages are made present together.
class OccupancyMatrix {
 public:
  // rows rows: in the first takenRows the channels of the set bits of takenChannels are taken,
  // the rest is free.
  void reset(std::size_t rows, std::size_t takenRows, std::uint8_t takenChannels) {
    rows_.resizeForOverwrite(rows);
    const std::size_t taken = std::min(takenRows, rows);
    for (std::size_t row = 0; row < taken; ++row)
      rows_[row][0] = takenChannels;
    for (std::size_t row = taken; row < rows; ++row)
      rows_[row][0] = 0;
  }
  std::size_t rowCount() const { return rows_.rowCount(); }
  bool taken(std::size_t row, int channel) const { return (rows_[row][0] >> channel & 1u) != 0; }
  void take(std::size_t row, int channel) { rows_[row][0] |= bitOf(channel); }
  void free(std::size_t row, int channel) {
    rows_[row][0] &= static_cast<std::uint8_t>(~bitOf(channel));
  }
  // Whether channel is free in every row from first to last (both included, last < rowCount()).
  bool freeOver(int channel, std::size_t first, std::size_t last) const;

 private:
  static std::uint8_t bitOf(int channel) { return static_cast<std::uint8_t>(1u << channel); }
  SlotTable<std::uint8_t, 1> rows_;
};

// Cuts every voice (slot 0 .. voices-1) into notes. A note ends where the pitch range inside it
// reaches the device's split range and where a sounding run ends; its number is the middle of its
// range, capped at the device's note ceiling. With more channels than voices, every note that
// ends inside the table moves to the lowest channel free over its frames and kNoteTailFrames
// after them: its entries are exchanged into that channel's slot of the same frames and the slot
// is cleared in the tail frames.
//
// A frame's note is its whole pitch from pitches (built for this table, with at least the
// voices' columns, and kept in step by tracking) divided by 3: the MIDI note of its frequency.
// noteStarts is reset to frameCount rows: [f][c] is the note number starting at frame f in
// channel c, 0 for none (numbers below 0 can occur). occupancy is reset to
// occupancyRowsFor(frameCount) rows and tells whether channel c is taken at frame f.
// Expects 1 <= voices <= channels <= kSlotsPerFrame, maxAmplitude >= 1 and at least the
// loudest amplitude, and the table's padding past the last frame, where the tail frames of a
// note that ends at the last frame land. On the helper's two threads, the scan of a voice trails
// the scan of the voice before it on the other thread, over the frames that one has settled.
void segmentNotes(FrameTable table, const PitchMatrix& pitches, int voices, int channels,
                  MidiDevice device, std::int32_t maxAmplitude, NoteStartMatrix& noteStarts,
                  OccupancyMatrix& occupancy, parallel::HelperThread& helper);

}  // namespace tessaline
