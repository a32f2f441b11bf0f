#pragma once

#include <cstdint>

#include "frames/frame_table.h"
#include "frames/frequency_logs.h"
#include "frames/slot_matrix.h"
#include "notes/bend_gain_table.h"
#include "notes/device_profile.h"
#include "notes/note_segmentation.h"
#include "smf/smf_image.h"

namespace tessaline {

// The note whose frequency centres the pitch bend before any note of a conversion has started.
inline constexpr int kInitialReferenceNote = 69;  // 440 Hz

// Equal-tempered frequency in hertz of a MIDI note number (any int; 69 is 440 Hz).
double noteFrequency(int note);

// 14-bit pitch-bend value (0 .. 16383, 8192 no bend) that bends a note of frequency reference
// (hertz) to frequency (hertz), with a bend range of +-24 semitones. A frequency of 0 or below
// gives 0; two octaves or more away give 0 or 16383.
int bendFromFrequency(double frequency, double reference);

// What the channel tracks of one conversion read, and the one value they hand on from channel to
// channel. Built once per conversion and passed to every writeChannelEvents call in turn.
struct ChannelStreamContext {
  FrameTable frames;                  // slot c of every frame is channel c's partial
  std::int32_t maxAmplitude = 1;      // loudest amplitude of the file, at least 1
  const NoteStartMatrix& noteStarts;  // [frame][channel] note starting there, 0 none; rows past its
                                      // end hold no note start
  MidiDevice device = MidiDevice::vornalyte;
  double tempo = 120.0;            // quarter notes per minute
  int timeBase = 480;              // ticks per quarter note
  const BendGainTable& bendGains;  // read for the device with bend gain correction only
  // Hertz that bend 8192 stands for: the frequency of the last note started, in any channel.
  double referenceFrequency = noteFrequency(kInitialReferenceNote);
  const FrequencyLogs& logs = kUnkeptLogs;  // where the bends take their logarithms from
};

// The referenceFrequency that writeChannelEvents leaves in context after this channel, found
// without writing the channel: the frequency of its last note start, or context's own value when
// it has none. Lets the channels' streams be written independently, each from the value the
// channels before it leave.
double referenceAfterChannel(const ChannelStreamContext& context, int channel);

// Appends the frame events of channel track `channel` (0 .. 7) to image: per sounding frame a
// Pitch Bend and, when the level changed, an Expression; a Note On at the first sounding frame of
// each note; one Expression 0 where the partial falls silent; a Note Off where the next note
// starts and after the last frame. pendingTicks are the ticks since the track's last event; the
// result is the ticks since the last event written here (or pendingTicks plus all frame ticks).
// Updates context.referenceFrequency.
std::int64_t writeChannelEvents(ChannelStreamContext& context, int channel, SmfImage& image,
                                std::int64_t pendingTicks);

}  // namespace tessaline
