#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "report/midi_file_reader.h"

namespace tessaline {

// The channel messages of a Standard MIDI File in memory, handed out one at a time in the order
// readMidiFile puts them (by tick; at one tick, track by track, each in file order), without
// holding them all: a long file's events would take several times the file's own size.
class MidiEventStream {
 public:
  // Any bytes are safe: a malformed file ends the stream with an error.
  explicit MidiEventStream(std::span<const std::uint8_t> file);

  // The next message, or nothing at the end of the file or at the first malformed byte.
  std::optional<MidiChannelEvent> next();

  // Empty while the file reads well; else what is wrong with it.
  const std::string& error() const { return error_; }
  int division() const { return division_; }
  // The first Set Tempo the stream has met so far (500000 until one is met).
  std::int64_t microsecondsPerQuarter() const { return tempo_; }

 private:
  struct Track {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    std::int64_t tick = 0;
    std::uint8_t runningStatus = 0;
    bool ended = false;
    std::optional<MidiChannelEvent> pending;  // the track's next channel message
  };

  // Reads the track up to its next channel message (or its end); false on a malformed byte.
  bool advance(Track& track);
  void fail(std::size_t track, const std::string& what);

  std::vector<Track> tracks_;
  std::string error_;
  int division_ = 0;
  std::int64_t tempo_ = 500000;
  bool tempoSeen_ = false;
};

// The timing of a whole file (the first Set Tempo its stream meets: in a converted file the
// conductor's at tick 0) and whether it reads well: one pass over the bytes, keeping nothing.
struct MidiFileTiming {
  std::string error;
  int division = 0;
  std::int64_t microsecondsPerQuarter = 500000;
};
MidiFileTiming readMidiTiming(std::span<const std::uint8_t> file);

}  // namespace tessaline
