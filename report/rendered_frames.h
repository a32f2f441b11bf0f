#pragma once

#include <cstdint>
#include <vector>

#include "report/midi_event_stream.h"
#include "report/midi_file_reader.h"

namespace tessaline {

inline constexpr int kNoNote = -1;

// What one channel plays during one frame, as a synthesiser holds it after the frame's events.
// Packed into four bytes: a long file samples one for every channel of every frame.
struct ChannelState {
  std::int8_t note = kNoNote;   // the note held on (0..127), kNoNote when none
  std::int16_t bend = 8192;     // 14-bit pitch bend, 8192 no bend
  std::uint8_t expression = 0;  // controller 11, 0..127

  bool sounding() const { return note != kNoNote && expression > 0; }
  // The played pitch in semitones (MIDI note numbers) with a bend range of +-24 semitones.
  double semitones() const { return note + (bend - 8192) * 24.0 / 8192.0; }
};

// A Note On in a channel, at the frame whose events hold it.
struct NoteStart {
  int frame = 0;
  int channel = 0;
  int note = 0;
  // The note released by the same tick's Note Off in this channel, kNoNote when none. A synthesiser
  // lets it ring through its release under this channel's new bend and Expression.
  int heldNote = kNoNote;
  bool split = false;  // the held note was still sounding in the frame before (not at Expression 0)
  // The channel that played the same partial in the frame before and falls silent here, -1 when
  // none: the partial moved from that channel to this one.
  int movedFrom = -1;
};

// The channel states of a MIDI file sampled on the DAT's frame grid.
struct RenderedFrames {
  int channels = 0;
  int frameCount = 0;
  std::vector<ChannelState> states;  // [frame * channels + channel]
  std::vector<NoteStart> starts;     // in frame order, channels ascending within a frame

  const ChannelState& at(int frame, int channel) const {
    return states[static_cast<std::size_t>(frame) * static_cast<std::size_t>(channels) +
                  static_cast<std::size_t>(channel)];
  }
};

// The tick of every frame: startTime at frame 0, then the frame length timeBase * tempo / 3600
// ticks (1/60 s) carried as a fraction from frame to frame, exactly as the channel tracks advance.
std::vector<std::int64_t> frameTicks(int frameCount, double tempo, int timeBase,
                                     std::int64_t startTime);

// Samples channels 0 .. channels-1 of the file at every frame tick, after all events at or before
// that tick.
RenderedFrames renderedFramesOf(const MidiFileContents& midi,
                                const std::vector<std::int64_t>& ticks, int channels);
// The same from a file's events as they are read, without holding them all; the stream is left
// where the sampling stopped (its error says whether the file read well up to there).
RenderedFrames renderedFramesOf(MidiEventStream& events, const std::vector<std::int64_t>& ticks,
                                int channels);

}  // namespace tessaline
