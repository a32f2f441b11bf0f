// The analyser measured on signals made here, with the figures each test promises in its name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>

#include "analyser/dat_encoding.h"
#include "tests/analyser/signal_lab.h"

namespace tessaline::testing {
namespace {

using audio::AnalysisSettings;

constexpr int kRates[] = {44100, 48000};
// Off the 0.1 Hz grid, so that the rounding of the format counts; the lowest just above the
// default lowest partial (80 Hz), where neighbouring harmonics are closest in the window.
constexpr double kSteadyFundamentals[] = {80.37,  100.37, 138.77, 219.41,
                                          331.19, 443.57, 659.83, 997.31};

void report(const char* what, const Scores& s) {
  std::printf(
      "%-28s median %.3f cent, max %.3f cent, amplitude median %.3f dB max %.3f dB, "
      "present %.4f %% (%lld of %lld), slot changes %lld\n",
      what, s.medianCents(), s.maxCents(), s.medianDb(), s.maxDb(), 100.0 * s.presence(),
      static_cast<long long>(s.found), static_cast<long long>(s.present),
      static_cast<long long>(s.slotChanges));
}

Scores steadyTones(double noiseDb) {
  Scores all;
  for (const int rate : kRates) {
    for (const double f0 : kSteadyFundamentals) {
      TestSignal tone = harmonicTone("steady", rate, 0.6, [f0](double) { return f0; });
      tone.noiseDb = noiseDb;
      const AnalysisSettings settings;
      all.add(score(tone, analyseSamples(synthesise(tone), rate, settings), settings, 0.0, 0.6));
    }
  }
  return all;
}

TEST(AnalyserQuality, SteadyTonesMedianHalfCentMaxTwoCentsAmplitudeWithinPoint2Db) {
  const Scores s = steadyTones(-1000.0);
  report("steady tones", s);
  EXPECT_LE(s.medianCents(), 0.5) << "steady tones: median error <= 0.5 cent";
  EXPECT_LE(s.maxCents(), 2.0) << "steady tones: maximum error <= 2 cents";
  EXPECT_LE(s.maxDb(), 0.2) << "steady tones: amplitude error <= 0.2 dB";
  EXPECT_GE(s.presence(), 0.99) << "steady tones: partials in >= 99 % of their frames";
}

TEST(AnalyserQuality, SteadyTonesInNoiseAt30DbKeepEveryPartial) {
  const Scores s = steadyTones(-30.0);
  report("steady tones, noise -30 dB", s);
  EXPECT_GE(s.presence(), 0.99) << "noisy steady tones: partials in >= 99 % of their frames";
  EXPECT_LE(s.medianCents(), 0.5) << "noisy steady tones: median error <= 0.5 cent";
}

Scores moving(double noiseDb, bool vibrato) {
  Scores all;
  for (const int rate : kRates) {
    if (vibrato) {
      for (const double f0 : {110.0, 220.0, 440.0, 880.0}) {
        TestSignal tone = harmonicTone("vibrato", rate, 1.5, [f0](double t) {
          return f0 * std::pow(2.0, 50.0 / 1200.0 * std::sin(2.0 * std::numbers::pi * 6.0 * t));
        });
        tone.noiseDb = noiseDb;
        const AnalysisSettings settings;
        all.add(score(tone, analyseSamples(synthesise(tone), rate, settings), settings, 0, 1.5));
      }
    } else {
      for (const auto& [from, to] : {std::pair{110.0, 440.0}, {250.0, 1000.0}, {1000.0, 250.0}}) {
        TestSignal tone = harmonicTone("glide", rate, 3.0, [from, to](double t) {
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

// The fundamental alone, scored against the frames of the whole tone.
Scores fundamentalOf(const TestSignal& tone, const std::vector<audio::AnalysedFrame>& frames) {
  TestSignal fundamental = tone;
  fundamental.partials.resize(1);
  return score(fundamental, frames, AnalysisSettings{}, 0.0, tone.seconds);
}

TEST(AnalyserQuality, GlidesUpToTenPercentAFrameKeepTheirFundamentalInEveryFrame) {
  // Up for eight frames and down for eight, repeatedly, from 150 Hz: a zigzag at the given rate.
  for (const double perFrame : {1.025, 1.05, 1.075, 1.10}) {
    for (const int rate : kRates) {
      TestSignal tone = harmonicTone("fast glide", rate, 1.5, [perFrame](double t) {
        const double phase = std::fmod(60.0 * t, 16.0);
        return 150.0 * std::pow(perFrame, phase < 8.0 ? phase : 16.0 - phase);
      });
      const Scores s = fundamentalOf(tone, analyseSamples(synthesise(tone), rate, {}));
      std::printf(
          "glide %.1f %% a frame at %d Hz: fundamental in %lld of %lld frames, median %.2f "
          "cents\n",
          100.0 * (perFrame - 1.0), rate, static_cast<long long>(s.found),
          static_cast<long long>(s.present), s.medianCents());
      EXPECT_EQ(s.found, s.present) << "fundamental in every frame at " << perFrame;
      EXPECT_GT(s.present, 60);
    }
  }
}

TEST(AnalyserQuality, VibratoSixHzHundredCentsMedianWithinThreeCents) {
  Scores all, fundamentals;
  for (const int rate : kRates) {
    for (const double f0 : {110.0, 220.0, 440.0, 880.0}) {
      TestSignal tone = harmonicTone("wide vibrato", rate, 1.5, [f0](double t) {
        return f0 * std::pow(2.0, 100.0 / 1200.0 * std::sin(2.0 * std::numbers::pi * 6.0 * t));
      });
      const auto frames = analyseSamples(synthesise(tone), rate, {});
      all.add(score(tone, frames, AnalysisSettings{}, 0.0, 1.5));
      fundamentals.add(fundamentalOf(tone, frames));
    }
  }
  report("vibrato +-100 cents", all);
  EXPECT_LE(all.medianCents(), 3.0) << "wide vibrato: median error <= 3 cents";
  // At 880 Hz the highest harmonics sweep several hundred hertz within the window, which smears
  // the weakest of them into the noise of their neighbours in a few frames.
  EXPECT_GE(all.presence(), 0.98) << "wide vibrato: partials in >= 98 % of frames";
  EXPECT_EQ(fundamentals.found, fundamentals.present) << "the fundamental in every frame";
}

}  // namespace
}  // namespace tessaline::testing

namespace tessaline::testing {
namespace {

// A tone between silences: on at kOn seconds, off at kOff (neither on the frame grid).
constexpr double kOn = 0.3037;
constexpr double kOff = 0.8123;

struct EdgeFigures {
  double worstOnsetFrames = 0.0;        // |frame reaching -6 dB of the steady level - true onset|
  double worstOffsetFrames = 0.0;       // |last frame above -6 dB - true offset|
  double earliestFrames = 0.0;          // how early the first non-empty frame comes, in frames
  double loudestInSilenceDb = -1000.0;  // strongest slot > 1 frame away from the tone
};

EdgeFigures edges(int rate, double f0, double hissDb) {
  TestSignal tone = harmonicTone(
      "edges", rate, 1.2, [f0](double) { return f0; },
      [](double t) { return t >= kOn && t < kOff ? 1.0 : 0.0; });
  std::vector<float> samples = synthesise(tone);
  if (hissDb > -200.0) {
    std::mt19937 random(3);
    std::normal_distribution<double> hiss(0.0, std::pow(10.0, hissDb / 20.0) / std::sqrt(2.0));
    for (float& sample : samples)
      sample += static_cast<float>(hiss(random));
  }
  const AnalysisSettings settings;
  const auto frames = analyseSamples(samples, rate, settings);
  EdgeFigures figures;
  double steady = 0.0;  // the loudest slot in the middle of the tone
  for (const auto& slot : frames[33].slots)
    steady = std::max(steady, slot.amplitude);
  std::int64_t firstAny = -1, firstHalf = -1, lastHalf = -1;
  for (const auto& frame : frames) {
    double loudest = 0.0;
    for (const auto& slot : frame.slots)
      loudest = std::max(loudest, slot.amplitude);
    const double t = static_cast<double>(frame.index) / 60.0;
    if (loudest > 0.0 && firstAny < 0)
      firstAny = frame.index;
    if (loudest >= steady / 2.0) {
      if (firstHalf < 0)
        firstHalf = frame.index;
      lastHalf = frame.index;
    }
    if ((t < kOn - 1.0 / 60.0 || t > kOff + 1.0 / 60.0) && loudest > 0.0) {
      figures.loudestInSilenceDb =
          std::max(figures.loudestInSilenceDb, 20.0 * std::log10(loudest / steady));
    }
  }
  figures.worstOnsetFrames = std::abs(static_cast<double>(firstHalf) - kOn * 60.0);
  figures.worstOffsetFrames = std::abs(static_cast<double>(lastHalf) - kOff * 60.0);
  figures.earliestFrames = kOn * 60.0 - static_cast<double>(firstAny);
  return figures;
}

TEST(AnalyserQuality, OnsetsAndOffsetsWithinOneFrameNothingAboveMinus60DbInSilence) {
  for (const int rate : kRates) {
    for (const double f0 : {110.0, 261.6, 880.0}) {
      // Digital silence, and a hiss at -80 dB against full scale (70 dB below the tone).
      for (const double hiss : {-1000.0, -80.0}) {
        const EdgeFigures e = edges(rate, f0, hiss);
        std::printf(
            "edges %d Hz, f0 %.1f, hiss %.0f dB: onset %.2f frames, offset %.2f frames, "
            "first sound %.2f frames early, silence at most %.1f dB\n",
            rate, f0, hiss, e.worstOnsetFrames, e.worstOffsetFrames, e.earliestFrames,
            e.loudestInSilenceDb);
        EXPECT_LE(e.worstOnsetFrames, 1.0) << "onset within one frame";
        EXPECT_LE(e.worstOffsetFrames, 1.0) << "offset within one frame";
        EXPECT_LE(e.loudestInSilenceDb, -60.0) << "nothing louder than -60 dB in silence";
      }
    }
  }
}

}  // namespace
}  // namespace tessaline::testing
