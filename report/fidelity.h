#pragma once

#include <cstdint>
#include <vector>

#include "convert/conversion_settings.h"
#include "frames/frame_table.h"
#include "report/midi_file_reader.h"
#include "report/rendered_frames.h"

namespace tessaline {

// Summary of absolute errors: the median and the 95th percentile are nearest-rank values of the
// sorted magnitudes (the ceil(p/100 * count)-th smallest). All 0 when count is 0.
struct ErrorSpread {
  std::int64_t count = 0;
  double median = 0.0;
  double p95 = 0.0;
  double max = 0.0;
};

// How faithfully one channel (or all of them together) plays the partials matched to it.
struct ChannelFidelity {
  int channel = -1;                 // 0..7; -1 for the total
  std::int64_t soundingFrames = 0;  // frames with a note held and Expression above 0
  std::int64_t notes = 0;           // Note Ons
  ErrorSpread pitchCents;           // played pitch against the DAT frequency, cents
  std::int64_t clampedBends = 0;    // matched frames whose bend sits at 0 or 16383
  ErrorSpread levelDb;  // the device's loudness for the Expression against the DAT amplitude, dB
  std::int64_t splits = 0;          // note starts while the previous note still sounded
  std::int64_t startsOverHeld = 0;  // note starts that release a held note (splits included)
  int largestOffset = 0;            // largest |new - held| of those starts, semitones
};

// A note start that releases a held note: the released note rings under the new note's bend and
// Expression for its release, offset semitones away from the note it should play.
struct NoteTransition {
  int frame = 0;
  int channel = 0;
  int heldNote = 0;
  int note = 0;
  bool split = false;
  int offset() const { return note - heldNote; }
};

struct FidelityReport {
  int frameCount = 0;
  std::vector<ChannelFidelity> channels;  // one per MIDI channel of the conversion, ascending
  ChannelFidelity total;

  // Energy is the sum of squared amplitudes over all frames and all eight slots of the DAT.
  double analysisEnergy = 0.0;
  double beyondVoicesShare = 0.0;       // in slots at or above the voice count
  double belowFloorShare = 0.0;         // below 1/256 of the loudest, or a level that rounds to 0
  double withoutFrequencyShare = 0.0;   // a frequency field of 0 or below
  double missingShare = 0.0;            // partials that should sound and no channel plays
  std::int64_t missingPartials = 0;     // such partials, counted per frame
  std::int64_t extraChannelFrames = 0;  // channels sounding in a frame with no partial left to play

  std::vector<NoteTransition> transitions;

  // Timing: where each frame's events sit against f/60 s after frame 0, at the file's own tempo.
  double ticksPerFrame = 0.0;
  double maxDriftMs = 0.0;        // largest |drift| over all frames
  double lastFrameDriftMs = 0.0;  // signed drift of the last frame

  double notRenderedShare() const {
    return beyondVoicesShare + belowFloorShare + withoutFrequencyShare;
  }
};

// Compares a written MIDI file with the DAT frames it came from. dat holds the frames as read from
// the file (before normalisation), and settings are those of the conversion.
FidelityReport measureFidelity(FrameTable dat, const ConversionSettings& settings,
                               const MidiFileContents& midi);

// The same from the channel states already sampled on the frame grid.
FidelityReport measureFidelity(FrameTable dat, const ConversionSettings& settings,
                               const MidiFileContents& midi, const RenderedFrames& frames);

}  // namespace tessaline
