#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace tessaline {

inline constexpr int kDefaultRenderRate = 44100;

struct RenderRequest {
  std::span<const std::uint8_t> midi;  // the MIDI file to play
  std::string soundFontPath;
  std::string wavPath;  // replaced only by a complete file
  int sampleRate = kDefaultRenderRate;
  // Called now and then with the share of the file played so far, 0..1; may be empty.
  std::function<void(double)> progress;
  // Silences a channel's released note the moment the channel starts its next note, instead of
  // letting it ring through its release under the new note's bend and Expression. For the built-in
  // SoundFont, whose release asks for 1 ms where FluidSynth plays at least about 16 ms.
  bool endReleaseAtNextNote = false;
};

// Renders the MIDI file to a 16-bit stereo WAV file with FluidSynth's file renderer: sample
// timing, reverb and chorus off, played on past the last event until every voice is silent (at
// most kMaxTailSeconds). The same request gives the same bytes every time. Returns an empty text
// on success, else what went wrong; a previous file at wavPath then stays as it was.
std::string renderMidi(const RenderRequest& request);

inline constexpr double kMaxTailSeconds = 10.0;

}  // namespace tessaline
