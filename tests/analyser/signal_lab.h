#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analyser/analysis_settings.h"
#include "analyser/short_time_analyser.h"

namespace tessaline::testing {

// A test signal's partial: frequency in Hz and amplitude (1.0 = full scale) over time in seconds.
struct TruePartial {
  std::function<double(double)> frequency;
  std::function<double(double)> amplitude;
};

struct TestSignal {
  std::string name;
  int sampleRate = 44100;
  double seconds = 1.0;
  std::vector<TruePartial> partials;
  double noiseDb = -1000.0;  // white noise power against the partials' power at t = seconds / 2
};

// The samples, each partial's phase accumulated sample by sample from its frequency.
std::vector<float> synthesise(const TestSignal& signal, std::uint32_t seed = 1);

// Runs the analyser over samples in blocks of blockSize.
std::vector<audio::AnalysedFrame> analyseSamples(const std::vector<float>& samples, int rate,
                                                 const audio::AnalysisSettings& settings,
                                                 std::size_t blockSize = 4096);

// What the DAT holds of the true partials, with the format's rounding applied.
struct Scores {
  std::vector<double> centsErrors;  // |error| of each found partial-frame
  std::vector<double> dbErrors;     // |amplitude error| in dB
  std::int64_t present = 0;         // partial-frames that should be in the DAT
  std::int64_t found = 0;           // ... and are
  std::int64_t slotChanges = 0;     // a track continuing in another slot
  double medianCents() const;
  double maxCents() const;
  double medianDb() const;
  double maxDb() const;
  double presence() const { return present == 0 ? 1.0 : double(found) / double(present); }
  void add(const Scores& other);
};

// Scores frames whose whole window lies within [from, to] seconds; partials weaker than
// rangeDb below the strongest at that instant are not counted. A partial is found when a slot
// holds a frequency within 3 % of it.
Scores score(const TestSignal& signal, const std::vector<audio::AnalysedFrame>& frames,
             const audio::AnalysisSettings& settings, double from, double to,
             double rangeDb = 40.0);

// Harmonic tone: f0 with eight harmonics at the given levels in dB.
TestSignal harmonicTone(std::string name, int rate, double seconds,
                        std::function<double(double)> fundamental,
                        std::function<double(double)> envelope = {});

}  // namespace tessaline::testing
