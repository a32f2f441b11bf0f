/*
 * Builds test tones whose partials are known exactly, runs the analyser over them and measures how
 * far its frames lie from the truth. harmonicTone supplies frequency and amplitude as functions of
 * time, synthesise renders them to samples, and analyseSamples turns the samples into frames.
 * score then evaluates the same functions at the centre of a frame, so it needs the functions and
 * sample rate that the samples were made from.
 */
#include "tests/analyser/signal_lab.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "analyser/dat_encoding.h"

namespace tessaline::testing {
namespace {

// Takes a copy because sorting reorders it. An empty list gives 0, so an upper limit on the error
// also holds when no partial was found; presence() has to be checked beside it.
double median(std::vector<double> values) {
  if (values.empty())
    return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double maximum(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// Levels of the eight harmonics in dB, deliberately not falling in order.
constexpr double kHarmonicLevelsDb[8] = {-6.0, 0.0, -10.0, -18.0, -14.0, -26.0, -38.0, -32.0};

}  // namespace

std::vector<float> synthesise(const TestSignal& signal, std::uint32_t seed) {
  const auto count = static_cast<std::size_t>(signal.seconds * signal.sampleRate);
  std::vector<double> mix(count, 0.0);
  for (const TruePartial& partial : signal.partials) {
    double phase = 0.0;
    for (std::size_t n = 0; n < count; ++n) {
      const double t = static_cast<double>(n) / signal.sampleRate;
      mix[n] += partial.amplitude(t) * std::sin(phase);
      // Adding up the phase keeps the instantaneous frequency equal to frequency(t) in glides and
      // vibrato; sin(2 pi f(t) t) would bend it by the slope of f.
      phase += 2.0 * std::numbers::pi * partial.frequency(t) / signal.sampleRate;
      if (phase > 2.0 * std::numbers::pi)
        phase -= 2.0 * std::numbers::pi;
    }
  }
  if (signal.noiseDb > -200.0) {
    double power = 0.0;
    for (const TruePartial& partial : signal.partials) {
      const double a = partial.amplitude(signal.seconds / 2);
      power += a * a / 2.0;
    }
    // The amplitudes at mid-signal set one noise level for the whole signal. A single partial of
    // 0.3 has power 0.045, so -30 dB gives a variance of 0.000045 and a sigma of about 0.0067.
    const double sigma = std::sqrt(power * std::pow(10.0, signal.noiseDb / 10.0));
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    for (double& sample : mix)
      sample += noise(random);
  }
  return {mix.begin(), mix.end()};
}

std::vector<audio::AnalysedFrame> analyseSamples(const std::vector<float>& samples, int rate,
                                                 const audio::AnalysisSettings& settings,
                                                 std::size_t blockSize) {
  audio::ShortTimeAnalyser analyser(rate, settings);
  std::vector<audio::AnalysedFrame> frames;
  // blockSize must not be 0, or the loop would never advance. The last block may be shorter.
  for (std::size_t at = 0; at < samples.size(); at += blockSize) {
    const std::size_t n = std::min(blockSize, samples.size() - at);
    analyser.feed(std::span<const float>(samples).subspan(at, n), frames);
  }
  analyser.finish(frames);
  return frames;
}

double Scores::medianCents() const {
  return median(centsErrors);
}
double Scores::maxCents() const {
  return maximum(centsErrors);
}
double Scores::medianDb() const {
  return median(dbErrors);
}
double Scores::maxDb() const {
  return maximum(dbErrors);
}

// Pools the single errors rather than the medians, so that a median is taken over all runs
// together.
void Scores::add(const Scores& other) {
  centsErrors.insert(centsErrors.end(), other.centsErrors.begin(), other.centsErrors.end());
  dbErrors.insert(dbErrors.end(), other.dbErrors.begin(), other.dbErrors.end());
  present += other.present;
  found += other.found;
  slotChanges += other.slotChanges;
}

Scores score(const TestSignal& signal, const std::vector<audio::AnalysedFrame>& frames,
             const audio::AnalysisSettings& settings, double from, double to, double rangeDb) {
  Scores scores;
  const audio::PeakPicker picker(signal.sampleRate, settings);
  const double half = static_cast<double>(picker.halfWindow()) / signal.sampleRate;
  std::vector<std::pair<std::uint64_t, int>> lastSlots;  // track -> slot in the frame before
  for (const audio::AnalysedFrame& frame : frames) {
    std::vector<std::pair<std::uint64_t, int>> slots;
    for (int s = 0; s < audio::kSlotCount; ++s) {
      const auto track = frame.slots[s].track;
      if (track == 0)
        continue;
      slots.push_back({track, s});
      // Slot changes are counted before the time limits below apply, so they cover all frames.
      // Only the frame directly before is compared: a track that skips a frame and returns
      // elsewhere adds nothing.
      for (const auto& [previous, slot] : lastSlots) {
        if (previous == track && slot != s)
          ++scores.slotChanges;
      }
    }
    lastSlots = slots;

    const double t =
        static_cast<double>(audio::frameCentre(frame.index, signal.sampleRate)) / signal.sampleRate;
    if (t - half < from || t + half > to)
      continue;
    double strongest = 0.0;
    for (const TruePartial& partial : signal.partials)
      strongest = std::max(strongest, partial.amplitude(t));
    for (const TruePartial& partial : signal.partials) {
      const double amplitude = partial.amplitude(t);
      const double frequency = partial.frequency(t);
      // The zero test comes first to keep the division valid. With rangeDb 40, a partial below a
      // hundredth of the strongest is left out.
      if (amplitude <= 0.0 || 20.0 * std::log10(strongest / amplitude) > rangeDb ||
          frequency < settings.lowestHz || frequency > settings.highestHz)
        continue;
      ++scores.present;
      // Both the tolerance and the nearest distance so far. As 3 % is about 51 cents, a partial
      // further off counts as missing and never as a large error in cents.
      double best = 0.03;
      double cents = 0.0, db = 0.0;
      bool found = false;
      for (const audio::SlotPartial& slot : frame.slots) {
        const double f = audio::frequencyField(slot.frequencyHz) / 10.0;
        const double a =
            audio::amplitudeField(slot.amplitude) / static_cast<double>(audio::kFullScaleAmplitude);
        // A slot whose frequency or amplitude becomes 0 in the format's fields counts as empty,
        // even if it has a track.
        if (slot.track == 0 || f <= 0.0 || a <= 0.0)
          continue;
        const double distance = std::abs(f / frequency - 1.0);
        if (distance < best) {
          best = distance;
          found = true;
          cents = std::abs(1200.0 * std::log2(f / frequency));
          db = std::abs(20.0 * std::log10(a / amplitude));
        }
      }
      if (found) {
        ++scores.found;
        scores.centsErrors.push_back(cents);
        scores.dbErrors.push_back(db);
      }
    }
  }
  return scores;
}

TestSignal harmonicTone(std::string name, int rate, double seconds,
                        std::function<double(double)> fundamental,
                        std::function<double(double)> envelope) {
  TestSignal signal{std::move(name), rate, seconds, {}};
  // Calling an empty std::function throws, so a missing envelope becomes a constant 1.
  if (!envelope)
    envelope = [](double) { return 1.0; };
  for (int h = 1; h <= 8; ++h) {
    // The second harmonic, at 0 dB, gets 0.3 and the first, at -6 dB, about 0.15. All eight add up
    // to about 0.67, which stays below full scale whatever their phases, if the envelope does not
    // exceed 1.
    const double level = 0.3 * std::pow(10.0, kHarmonicLevelsDb[h - 1] / 20.0);
    signal.partials.push_back({[fundamental, h](double t) { return h * fundamental(t); },
                               [envelope, level](double t) { return level * envelope(t); }});
  }
  return signal;
}

}  // namespace tessaline::testing
