/*
 * Turns each voice's runs of sounding frames into notes and writes their note numbers into
 * noteStarts. The outer loop tracks the lowest and highest note number of a voice; silence or too
 * wide a range ends the note, and close then looks for a free channel to move it to. Moves change
 * the table and the occupancy, so the result depends on the order in which notes are closed.
 */
#pragma once

// Note segmentation done the plain way: one voice after the other over the whole table, one
// frame after the other, the note range carried over from voice to voice. The reference that the
// segmentation in turns, on one core or two, is checked against; kept out of the library on
// purpose.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "frames/frame_table.h"
#include "frames/pitch_matrix.h"
#include "notes/level_curve.h"
#include "notes/note_segmentation.h"

namespace tessaline::testing {

inline void literalSegmentNotes(FrameTable table, const PitchMatrix& pitches, int voices,
                                int channels, MidiDevice device, std::int32_t maxAmplitude,
                                NoteStartMatrix& noteStarts, OccupancyMatrix& occupancy) {
  const auto rows = static_cast<std::size_t>(table.frameCount);
  noteStarts.reset(rows);
  occupancy.reset(occupancyRowsFor(table.frameCount), rows,
                  static_cast<std::uint8_t>((1u << voices) - 1));
  const int splitRange = profileOf(device).splitRange;
  const int ceiling = profileOf(device).noteCeiling;
  const std::int32_t quietest = quietestSoundingAmplitude(maxAmplitude, device);
  const auto slot = [&](int f, int c) -> PartialEntry& {
    return table.frames[f].slots[static_cast<std::size_t>(c)];
  };
  // Rounds the middle of the range up: 60 and 61 give 61.
  const auto noteNumber = [&](int a, int b) { return std::min((a + b + 1) / 2, ceiling); };
  const auto start = [&](int f, int c, int note) {
    noteStarts[static_cast<std::size_t>(f)][static_cast<std::size_t>(c)] =
        static_cast<std::int8_t>(note);
  };
  const auto freeOver = [&](int c, int first, int last) {
    for (int f = first; f <= last; ++f) {
      if (occupancy.taken(static_cast<std::size_t>(f), c))
        return false;
    }
    return true;
  };
  const auto close = [&](int h, int first, int end, int note) {
    int channel = h;
    // The lowest channel free over the note and its tail wins; if there is none, the note stays on
    // h.
    for (int v = 0; channels > voices && v < channels; ++v) {
      if (freeOver(v, first, end + kNoteTailFrames - 1)) {
        channel = v;
        break;
      }
    }
    if (channel != h) {
      for (int f = first; f < end; ++f) {
        occupancy.free(static_cast<std::size_t>(f), h);
        occupancy.take(static_cast<std::size_t>(f), channel);
        // Pitches are not moved along. The slots of voices still to come are never freed, so no
        // swap reaches entries that have yet to be read with their pitch.
        std::swap(slot(f, h), slot(f, channel));
      }
      // Blocks the start of h again; this has to follow the loop above, which freed those rows.
      for (int f = first; f < first + kNoteTailFrames; ++f)
        occupancy.take(static_cast<std::size_t>(f), h);
      // The tail may run up to kNoteTailFrames - 1 frames past the last one, so the table needs
      // padding there.
      for (int f = end; f < end + kNoteTailFrames; ++f) {
        occupancy.take(static_cast<std::size_t>(f), channel);
        slot(f, channel) = PartialEntry{0, 0};
      }
    }
    start(first, channel, note);
  };

  int lastLow = 0, lastHigh = 0;  // carried over from voice to voice
  for (int h = 0; h < voices; ++h) {
    int low = 1000, high = 0, first = 0;
    bool sounding = false;
    for (int u = 0; u < table.frameCount; ++u) {
      const PartialEntry entry = slot(u, h);
      if (entry.frequency > 0 && entry.amplitude >= quietest) {
        const int n = pitches[static_cast<std::size_t>(u)][static_cast<std::size_t>(h)] / 3;
        low = std::min(low, n);
        high = std::max(high, n);
        // high starts at 0, so a negative n widens the range at once: -76 gives 76. A split on a
        // note's first frame takes its number from the range last stored, even another voice's.
        if (high - low >= splitRange) {
          const int note = noteNumber(lastLow, lastHigh);
          low = high = n;
          close(h, first, u, note);
          first = u;
        }
        lastLow = low;
        lastHigh = high;
        sounding = true;
      } else if (sounding) {
        if (high != 0)
          close(h, first, u, noteNumber(low, high));
        first = u + 1;
        low = 1000;
        high = 0;
        sounding = false;
      }
    }
    // A note still sounding at the end of the table stays on its own channel.
    if (high != 0)
      start(first, h, noteNumber(low, high));
  }
}

}  // namespace tessaline::testing
