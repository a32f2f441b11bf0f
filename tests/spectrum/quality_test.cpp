// The analyser measured on signals made here, with the figures each test promises in its name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "spectrum/dat_encoding.h"
#include "tests/spectrum/signal_lab.h"

namespace tessaline::testing {
namespace {

using spectrum::AnalysisSettings;

constexpr int kRates[] = {44100, 48000};
// Off the 0.1 Hz grid, so that the rounding of the format counts.
constexpr double kSteadyFundamentals[] = {100.37, 138.77, 219.41, 331.19, 443.57, 659.83, 997.31};

// presence() is a fraction, hence the factor 100. The counts are cast because printf does not
// convert its variable arguments to suit %lld.
void report(const char* what, const Scores& s) {
  std::printf(
      "%-28s median %.3f cent, max %.3f cent, amplitude median %.3f dB max %.3f dB, "
      "present %.4f %% (%lld of %lld), slot changes %lld\n",
      what, s.medianCents(), s.maxCents(), s.medianDb(), s.maxDb(), 100.0 * s.presence(),
      static_cast<long long>(s.found), static_cast<long long>(s.present),
      static_cast<long long>(s.slotChanges));
}

// Pools 14 tones, seven fundamentals at two rates, so the median spans them all and the maximum is
// the worst of any tone.
Scores steadyTones(double noiseDb) {
  Scores all;
  for (const int rate : kRates) {
    for (const double f0 : kSteadyFundamentals) {
      TestSignal tone = harmonicTone("steady", rate, 0.6, [f0](double) { return f0; });
      tone.noiseDb = noiseDb;
      const AnalysisSettings settings;
      // Analysis and scoring must share the same settings; the window 0 to 0.6 s spans the whole
      // tone.
      all.add(score(tone, analyseSamples(synthesise(tone), rate, settings), settings, 0.0, 0.6));
    }
  }
  return all;
}

// Rounding to 0.1 Hz alone moves 100.37 to 100.4, about 0.52 cent. The same step costs fewer cents
// at higher frequencies, which leaves room for a pooled median of 0.5.
TEST(AnalyserQuality, SteadyTonesMedianHalfCentMaxTwoCentsAmplitudeWithinPoint2Db) {
  const Scores s = steadyTones(-1000.0);
  report("steady tones", s);
  EXPECT_LE(s.medianCents(), 0.5) << "steady tones: median error <= 0.5 cent";
  EXPECT_LE(s.maxCents(), 2.0) << "steady tones: maximum error <= 2 cents";
  EXPECT_LE(s.maxDb(), 0.2) << "steady tones: amplitude error <= 0.2 dB";
  EXPECT_GE(s.presence(), 0.99) << "steady tones: partials in >= 99 % of their frames";
}

// Under noise the presence and median limits stay as for clean tones, but maximum and amplitude
// errors are only reported.
TEST(AnalyserQuality, SteadyTonesInNoiseAt30DbKeepEveryPartial) {
  const Scores s = steadyTones(-30.0);
  report("steady tones, noise -30 dB", s);
  EXPECT_GE(s.presence(), 0.99) << "noisy steady tones: partials in >= 99 % of their frames";
  EXPECT_LE(s.medianCents(), 0.5) << "noisy steady tones: median error <= 0.5 cent";
}

// Pools eight vibrato tones or six glides, depending on the flag.
Scores moving(double noiseDb, bool vibrato) {
  Scores all;
  for (const int rate : kRates) {
    if (vibrato) {
      for (const double f0 : {110.0, 220.0, 440.0, 880.0}) {
        TestSignal tone = harmonicTone("vibrato", rate, 1.5, [f0](double t) {
          // The exponent swings by 50 cents either way, so 440 Hz moves between about 427.5 and
          // 452.9 Hz, nine cycles in 1.5 s.
          return f0 * std::pow(2.0, 50.0 / 1200.0 * std::sin(2.0 * std::numbers::pi * 6.0 * t));
        });
        tone.noiseDb = noiseDb;
        const AnalysisSettings settings;
        all.add(score(tone, analyseSamples(synthesise(tone), rate, settings), settings, 0, 1.5));
      }
    } else {
      for (const auto& [from, to] : {std::pair{110.0, 440.0}, {250.0, 1000.0}, {1000.0, 250.0}}) {
        TestSignal tone = harmonicTone("glide", rate, 3.0, [from, to](double t) {
          // Equal times give equal intervals, 800 cents per second: 110 to 440 passes 220 at 1.5
          // s. The third pair glides down.
          return from * std::pow(to / from, t / 3.0);
        });
        tone.noiseDb = noiseDb;
        const AnalysisSettings settings;
        all.add(score(tone, analyseSamples(synthesise(tone), rate, settings), settings, 0, 3.0));
      }
    }
  }
  return all;
}

TEST(AnalyserQuality, VibratoSixHzFiftyCentsMedianWithinThreeCents) {
  for (const double noise : {-1000.0, -30.0}) {
    const Scores s = moving(noise, true);
    // A level of -1000 dB stands for no noise, so anything below -100 gets the plain label.
    report(noise < -100 ? "vibrato" : "vibrato, noise -30 dB", s);
    EXPECT_LE(s.medianCents(), 3.0) << "vibrato: median error <= 3 cents, noise " << noise;
    EXPECT_GE(s.presence(), 0.99) << "vibrato: partials in >= 99 % of frames, noise " << noise;
  }
}

TEST(AnalyserQuality, GlidesOverTwoOctavesInThreeSecondsMedianWithinThreeCents) {
  for (const double noise : {-1000.0, -30.0}) {
    const Scores s = moving(noise, false);
    report(noise < -100 ? "glides" : "glides, noise -30 dB", s);
    EXPECT_LE(s.medianCents(), 3.0) << "glides: median error <= 3 cents, noise " << noise;
    EXPECT_GE(s.presence(), 0.99) << "glides: partials in >= 99 % of frames, noise " << noise;
  }
}

}  // namespace
}  // namespace tessaline::testing
