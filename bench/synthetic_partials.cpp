/*
 * Makes frames for the benchmarks from arithmetic and seeded random numbers, so that runs can be
 * repeated. Both generators return plain frames without padding. LoadedFrames takes such a vector,
 * keeps one copy untouched and hands out a padded working copy through table(); code that rewrites
 * the table calls restore() before its next run.
 */
#include "bench/synthetic_partials.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace tessaline::bench {

std::vector<AnalysisFrame> syntheticPartials(std::int32_t frames, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<AnalysisFrame> out(static_cast<std::size_t>(frames));
  double fundamental = 220.0, formant = 800.0;
  int noteLeft = 0;
  for (std::int32_t f = 0; f < frames; ++f) {
    // noteLeft is tested before it is decremented: a value of 30 gives this frame and 30 more, 31
    // in all.
    if (noteLeft-- <= 0) {  // a new note every half second to two seconds
      fundamental = 110.0 * std::pow(2.0, 3.0 * unit(rng));
      formant = 500.0 + 2500.0 * unit(rng);
      noteLeft = 30 + static_cast<int>(90 * unit(rng));
    }
    const double t = f / 60.0;
    const double vibrato = std::pow(2.0, 0.3 * std::sin(2 * std::numbers::pi * 5.5 * t) / 12);
    auto& slots = out[static_cast<std::size_t>(f)].slots;
    for (int h = 1; h <= kSlotsPerFrame; ++h) {
      const double hz = fundamental * vibrato * h;
      // The gain is 1.05 at the formant, 0.55 at 300 Hz from it and close to 0.05 far away, so
      // distant partials stay faint but do not vanish.
      const double gain = 1.0 / (1.0 + std::pow((hz - formant) / 300.0, 2)) + 0.05;
      const bool silent = unit(rng) < 0.1;
      // Frequencies are stored in tenths of a hertz, 220 Hz as 2200, and a silent slot keeps its
      // frequency.
      slots[static_cast<std::size_t>(h - 1)] = {
          silent ? 0
                 : static_cast<std::int32_t>(2'000'000 * gain / std::sqrt(h) *
                                             (0.9 + 0.2 * unit(rng))),
          static_cast<std::int32_t>(hz * 10)};
    }
    std::shuffle(slots.begin(), slots.end(), rng);
  }
  return out;
}

std::vector<AnalysisFrame> everySlotChanging(std::int32_t frames, std::int64_t first,
                                             unsigned seed) {
  std::vector<AnalysisFrame> out(static_cast<std::size_t>(frames));
  for (std::int32_t i = 0; i < frames; ++i) {
    const std::int64_t f = first + i;
    auto& slots = out[static_cast<std::size_t>(i)].slots;
    for (int s = 0; s < kSlotsPerFrame; ++s) {
      // Amplitudes sweep over 64 steps and frequencies over half an octave and back, each slot
      // out of step with the others; a small hash keeps neighbouring frames apart.
      const auto hash = static_cast<std::int32_t>(
          (f * 2654435761u + static_cast<unsigned>(s) * 40503u + seed) % 97);
      const auto phase = static_cast<std::int32_t>((f + 7 * s) % 128);
      // A triangle: phases 63 and 64 both give 63, and 127 is back at 0. In slot 0 the frequency
      // so runs from 1100 to 1641 before the hash is added.
      const std::int32_t sweep = phase < 64 ? phase : 127 - phase;
      slots[static_cast<std::size_t>(s)] = {
          100'000 + 20'000 * sweep + hash,
          (1100 + 600 * s) + (1100 + 600 * s) * sweep / 128 + hash};
    }
  }
  return out;
}

LoadedFrames::LoadedFrames(const std::vector<AnalysisFrame>& frames)
    : original_(frames), storage_(frames), count_(static_cast<std::int32_t>(frames.size())) {
  // The zero frames lie past count_, so table() does not count them.
  storage_.resize(frames.size() + kFrameTablePadding / kFrameBytes, AnalysisFrame{});
}

void LoadedFrames::restore() {
  // Writes into the existing storage, so table pointers taken earlier stay valid.
  std::copy(original_.begin(), original_.end(), storage_.begin());
}

}  // namespace tessaline::bench
