#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tessaline {

// One channel message of a Standard MIDI File, at its absolute tick.
struct MidiChannelEvent {
  std::int64_t tick = 0;
  std::uint8_t status = 0;  // 0x80 .. 0xEF: the kind in the high nibble, the channel in the low one
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;  // 0 for the one-byte messages (program change, channel pressure)

  int channel() const { return status & 0x0F; }
  int kind() const { return status & 0xF0; }
};

// What the fidelity report needs of a MIDI file: its timing and its channel messages.
struct MidiFileContents {
  int division = 0;                              // ticks per quarter note
  std::int64_t microsecondsPerQuarter = 500000;  // the first Set Tempo, 500000 without one
  // The channel messages of every track, ordered by tick; messages of one track keep their file
  // order within a tick.
  std::vector<MidiChannelEvent> events;
};

struct MidiReadResult {
  std::string error;  // empty when the file was read, else what is wrong with it
  MidiFileContents contents;
};

// Reads a Standard MIDI File of format 0 or 1 with metrical timing from memory. Any bytes give a
// result: a malformed file gives an error text, never a read past the buffer.
MidiReadResult readMidiFile(std::span<const std::uint8_t> bytes);

}  // namespace tessaline
