#pragma once

#include <cstdint>
#include <vector>

#include "frames/frame_table.h"

namespace tessaline::bench {

inline constexpr std::int32_t kFramesPerMinute = 60 * 60;

// Frames of sung notes as an analyser might list them: a harmonic series with vibrato whose
// loudness follows a moving formant, some partials silent, and the slots shuffled in every
// frame, so that tracking has real work to do. The same on every run for a given seed.
std::vector<AnalysisFrame> syntheticPartials(std::int32_t frames, unsigned seed = 1);

// Every slot sounding, with its amplitude and frequency changing in every frame: every channel
// writes a Pitch Bend and an Expression in every frame. first numbers the first frame, so that
// blocks of one long file join up.
std::vector<AnalysisFrame> everySlotChanging(std::int32_t frames, std::int64_t first = 0,
                                             unsigned seed = 1);

// Frames with the zero padding a loaded file has after them.
class LoadedFrames {
 public:
  explicit LoadedFrames(const std::vector<AnalysisFrame>& frames);
  // Puts the original frames back after a stage rewrote them.
  void restore();
  FrameTable table() { return {storage_.data(), count_}; }

 private:
  std::vector<AnalysisFrame> original_;
  std::vector<AnalysisFrame> storage_;
  std::int32_t count_;
};

}  // namespace tessaline::bench
