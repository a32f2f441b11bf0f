#pragma once

#include <string>

namespace tessaline::audio {

// Slots in a DAT frame.
inline constexpr int kSlotCount = 8;

// How a frame's partials are ranked for its slots: by strength alone; by strength with partials
// close to a stronger one held back, so that the rendered voices spread over the spectrum; or
// formant first: the strongest partial near each of the first four peaks of the frame's smoothed
// spectral envelope (a voice's formants), then the strongest of the rest.
enum class Ranking { strength, spread, formants };

// What the analyser looks for. Defaults are those of tessaline-analyse.
struct AnalysisSettings {
  int partials = kSlotCount;   // slots filled per frame, 1..8; the others stay empty
  double lowestHz = 80.0;      // lowest partial sought; the window spans kWindowPeriods of it
  double highestHz = 10000.0;  // highest partial sought (and never above half the sample rate)
  double floorDb = -80.0;  // peaks weaker than this, in dB against a full-scale sine, are ignored
  Ranking rank = Ranking::formants;
};

// Accepted ranges of the settings.
inline constexpr double kMinLowestHz = 20.0;
inline constexpr double kMaxLowestHz = 5000.0;
inline constexpr double kMaxHighestHz = 100000.0;
inline constexpr double kMinFloorDb = -160.0;
inline constexpr double kMaxFloorDb = 0.0;

// Sample rates the analyser accepts: below the lowest, no partial of interest fits under half the
// rate; above the highest, a frame's transform would cost seconds.
inline constexpr int kMinSampleRate = 1000;
inline constexpr int kMaxSampleRate = 768000;

// Empty when the settings are usable, otherwise what is wrong with them (for the user).
std::string checkSettings(const AnalysisSettings& settings);

}  // namespace tessaline::audio
