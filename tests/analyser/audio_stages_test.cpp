// The pieces of the analyser: frame grid, transform, encoding, streaming, tracking and slots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "analyser/dat_encoding.h"
#include "analyser/partial_tracker.h"
#include "analyser/real_fft.h"
#include "analyser/short_time_analyser.h"
#include "tests/analyser/signal_lab.h"

namespace tessaline::audio {
namespace {

TEST(FrameGrid, FramesAreCentredOnTheMiddleOfTheirSixtiethAndTheLastPartialFrameCounts) {
  struct Row {
    std::int64_t frame;
    int rate;
    std::int64_t centre;
  };
  for (const Row& row : {Row{0, 44100, 368},  // 367.5 up
                         Row{1, 44100, 1103}, Row{1, 22050, 551}, Row{3, 22050, 1286},
                         Row{0, 1000, 8}, Row{59, 48000, 47600}}) {
    EXPECT_EQ(frameCentre(row.frame, row.rate), row.centre) << row.frame << " @ " << row.rate;
  }
  EXPECT_EQ(frameCountFor(0, 44100), 0);
  EXPECT_EQ(frameCountFor(1, 44100), 1);
  EXPECT_EQ(frameCountFor(735, 44100), 1);
  EXPECT_EQ(frameCountFor(736, 44100), 2);  // one sample into the second sixtieth
  EXPECT_EQ(frameCountFor(44100, 44100), 60);
  EXPECT_EQ(frameCountFor(std::int64_t{768000} * 3600 * 24, 768000), 60 * 3600 * 24);
}

TEST(RealFft, MatchesADirectTransformAndRefusesOtherSizes) {
  constexpr std::size_t kSize = 60;
  RealFft fft(kSize);
  std::vector<float> input(kSize);
  for (std::size_t n = 0; n < kSize; ++n)
    input[n] = static_cast<float>(std::sin(0.3 * n) + 0.25 * std::cos(1.7 * n) + 0.1);
  std::vector<std::complex<float>> output(kSize / 2 + 1);
  fft.transform(input, output);
  for (std::size_t k = 0; k <= kSize / 2; ++k) {
    std::complex<double> direct;
    for (std::size_t n = 0; n < kSize; ++n)
      direct += double(input[n]) * std::polar(1.0, -2.0 * std::numbers::pi * k * n / kSize);
    EXPECT_NEAR(output[k].real(), direct.real(), 1e-4) << k;
    EXPECT_NEAR(output[k].imag(), direct.imag(), 1e-4) << k;
  }
  EXPECT_THROW(RealFft(14), std::invalid_argument);  // 7 is no fast radix
  EXPECT_THROW(RealFft(45), std::invalid_argument);  // odd
  EXPECT_THROW(RealFft(2), std::invalid_argument);
  EXPECT_EQ(RealFft::sizeAtLeast(5514), 5760u);  // 2 x 2880 = 2^7 x 3^2 x 5
  EXPECT_EQ(RealFft::sizeAtLeast(4096), 4096u);
  EXPECT_EQ(RealFft::sizeAtLeast(1), 4u);
  EXPECT_THROW(fft.transform(std::vector<float>(32), output), std::invalid_argument);
}

TEST(DatEncoding, RoundsClampsAndLaysOutLittleEndianPairs) {
  struct Row {
    const char* name;
    double value;
    std::int32_t amplitude;  // amplitudeField(value)
    std::int32_t frequency;  // frequencyField(value)
  };
  for (const Row& row : {
           Row{"full scale", 1.0, 1'000'000, 10},
           Row{"half up", 0.0000005, 1, 0},
           Row{"just below half", 0.00000049, 0, 0},
           Row{"440 Hz", 440.04, 440'040'000, 4400},
           Row{"tenth rounds up", 440.05, 440'050'000, 4401},
           Row{"too large", 1e12, std::numeric_limits<std::int32_t>::max(), 2147483647},
           Row{"infinite", std::numeric_limits<double>::infinity(), 2147483647, 2147483647},
           Row{"negative", -3.0, 0, 0},
           Row{"NaN", std::nan(""), 0, 0},
       }) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(amplitudeField(row.value), row.amplitude);
    EXPECT_EQ(frequencyField(row.value), row.frequency);
  }

  SlotFrame slots;
  slots[0] = {440.0, 0.5, 7};
  slots[2] = {1000.0, 0.0000001, 9};  // rounds to amplitude 0: written as an empty slot
  std::vector<std::uint8_t> bytes;
  appendDatFrame(slots, bytes);
  ASSERT_EQ(bytes.size(), kDatFrameBytes);
  const std::vector<std::uint8_t> first = {0x20, 0xA1, 0x07, 0x00, 0x30, 0x11, 0x00, 0x00};
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8), first);  // 500000, 4400
  for (std::size_t i = 8; i < bytes.size(); ++i)
    EXPECT_EQ(bytes[i], 0) << i;
}

std::vector<float> sine(int rate, double seconds, double hz, double amplitude) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
  for (std::size_t n = 0; n < samples.size(); ++n)
    samples[n] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * n / rate));
  return samples;
}

TEST(ShortTimeAnalyser, BlockSizeDoesNotChangeTheFrames) {
  const auto samples = sine(44100, 0.5, 523.3, 0.5);
  const AnalysisSettings settings;
  const auto whole = testing::analyseSamples(samples, 44100, settings, samples.size());
  for (const std::size_t block : {std::size_t{1}, std::size_t{733}, std::size_t{4096}}) {
    const auto blocks = testing::analyseSamples(samples, 44100, settings, block);
    ASSERT_EQ(blocks.size(), whole.size()) << block;
    for (std::size_t f = 0; f < whole.size(); ++f) {
      EXPECT_EQ(blocks[f].index, static_cast<std::int64_t>(f));
      for (int s = 0; s < kSlotCount; ++s) {
        EXPECT_EQ(blocks[f].slots[s].frequencyHz, whole[f].slots[s].frequencyHz);
        EXPECT_EQ(blocks[f].slots[s].amplitude, whole[f].slots[s].amplitude);
      }
    }
  }
}

TEST(ShortTimeAnalyser, SilenceGivesEmptyFramesAndEveryFrameComesOutOnce) {
  const AnalysisSettings settings;
  for (const int rate : {1000, 22050, 44100, 96000}) {
    // One sample into a last sixtieth still gives that frame.
    const std::vector<float> silence(static_cast<std::size_t>(rate / 2 + 1), 0.0f);
    const auto frames = testing::analyseSamples(silence, rate, settings);
    ASSERT_EQ(frames.size(), 31u) << rate;
    for (const AnalysedFrame& frame : frames) {
      EXPECT_TRUE(frame.peaks.empty());
      for (const SlotPartial& slot : frame.slots)
        EXPECT_EQ(slot.track, 0u);
    }
  }
}

TEST(ShortTimeAnalyser, NonFiniteAndHugeSamplesGiveFiniteResults) {
  std::vector<float> samples = sine(8000, 0.3, 440.0, 0.5);
  samples[100] = std::numeric_limits<float>::quiet_NaN();
  samples[900] = std::numeric_limits<float>::infinity();
  samples[1700] = 3e38f;
  const auto frames = testing::analyseSamples(samples, 8000, AnalysisSettings{});
  for (const AnalysedFrame& frame : frames) {
    for (const SlotPartial& slot : frame.slots) {
      EXPECT_TRUE(std::isfinite(slot.amplitude));
      EXPECT_TRUE(std::isfinite(slot.frequencyHz));
    }
  }
}

TEST(ShortTimeAnalyser, RefusesSettingsAndRatesOutOfRange) {
  EXPECT_THROW(ShortTimeAnalyser(999, AnalysisSettings{}), std::invalid_argument);
  EXPECT_THROW(ShortTimeAnalyser(768001, AnalysisSettings{}), std::invalid_argument);
  AnalysisSettings settings;
  settings.partials = 9;
  EXPECT_THROW(ShortTimeAnalyser(44100, settings), std::invalid_argument);
  EXPECT_NO_THROW(ShortTimeAnalyser(768000, AnalysisSettings{}));
}

TEST(AnalysisSettings, RangesAreChecked) {
  struct Row {
    const char* name;
    AnalysisSettings settings;
    bool accepted;
  };
  for (const Row& row : {
           Row{"defaults", {}, true},
           Row{"one partial", {1, 80, 10000, -80}, true},
           Row{"no partial", {0, 80, 10000, -80}, false},
           Row{"lowest 20", {8, 20, 10000, -80}, true},
           Row{"lowest 19.9", {8, 19.9, 10000, -80}, false},
           Row{"lowest NaN", {8, std::nan(""), 10000, -80}, false},
           Row{"highest at lowest", {8, 300, 300, -80}, false},
           Row{"highest 100 kHz", {8, 80, 100000, -80}, true},
           Row{"floor above 0", {8, 80, 10000, 0.5}, false},
           Row{"floor -160", {8, 80, 10000, -160}, true},
       }) {
    EXPECT_EQ(checkSettings(row.settings).empty(), row.accepted) << row.name;
  }
}

// Peaks fed straight into the tracker: per frame, (frequency, amplitude) pairs.
std::vector<AnalysedFrame> track(int partials,
                                 const std::vector<std::vector<std::pair<double, double>>>& input) {
  PartialTracker tracker(partials);
  std::vector<AnalysedFrame> out;
  for (std::size_t f = 0; f < input.size(); ++f) {
    std::vector<Peak> peaks;
    for (const auto& [hz, amplitude] : input[f])
      peaks.push_back({hz, amplitude});
    std::sort(peaks.begin(), peaks.end(),
              [](const Peak& a, const Peak& b) { return a.frequencyHz < b.frequencyHz; });
    tracker.push(static_cast<std::int64_t>(f), peaks, out);
  }
  tracker.finish(out);
  return out;
}

TEST(PartialTracker, WeakTracksCountAfterThreeFramesStrongOnesAtOnce) {
  // Two slots; 440 and 660 Hz sound throughout, a blip at 1000 Hz sounds in frames 1 and 2 only
  // (too short for the minimum life) and a partial at 1500 Hz from frame 1 on.
  struct Row {
    const char* name;
    double blip;     // amplitude of the two-frame blip
    bool blipShown;  // it reaches a slot
    double late;     // amplitude of the partial from frame 1
    int lateFrom;    // first frame in which it holds a slot
  };
  for (const Row& row : {
           Row{"weak blip and weak newcomer", 0.1, false, 0.2, -1},
           Row{"strong blip", 0.6, true, 0.2, -1},
           Row{"strong newcomer", 0.1, false, 0.8, 1},
       }) {
    SCOPED_TRACE(row.name);
    std::vector<std::vector<std::pair<double, double>>> input(6, {{440, 0.5}, {660, 0.45}});
    for (int f = 1; f < 6; ++f)
      input[f].push_back({1500, row.late});
    for (const int f : {1, 2})
      input[f].push_back({1000, row.blip});
    const auto frames = track(2, input);
    ASSERT_EQ(frames.size(), 6u);
    for (const auto& frame : frames) {
      bool blip = false, late = false;
      for (const SlotPartial& slot : frame.slots) {
        blip |= slot.frequencyHz == 1000;
        late |= slot.frequencyHz == 1500;
      }
      EXPECT_EQ(blip, row.blipShown && (frame.index == 1 || frame.index == 2)) << frame.index;
      EXPECT_EQ(late, row.lateFrom >= 0 && frame.index >= row.lateFrom) << frame.index;
    }
  }
  // A weak track that lives three frames is reported from its first frame.
  const auto frames = track(8, {{{440, 0.5}}, {{440, 0.5}}, {{441, 0.5}}, {{442, 0.5}}, {}});
  for (int f = 0; f < 4; ++f)
    EXPECT_EQ(frames[f].slots[0].frequencyHz, 440 + std::max(0, f - 1)) << f;
  EXPECT_EQ(frames[4].slots[0].track, 0u);
}

TEST(PartialTracker, AHarmonicSeriesMovingTenPercentAFrameKeepsItsTracks) {
  // Eight harmonics, the fundamental moving by 10 % a frame up, then down: every harmonic keeps
  // one track throughout, far beyond the capture range around its last frequency.
  std::vector<std::vector<std::pair<double, double>>> input;
  double f0 = 150.0;
  for (int f = 0; f < 16; ++f) {
    std::vector<std::pair<double, double>> peaks;
    for (int h = 1; h <= 8; ++h)
      peaks.push_back({h * f0, 0.5 / h});
    input.push_back(peaks);
    f0 *= f < 8 ? 1.1 : 1.0 / 1.1;
  }
  const auto frames = track(8, input);
  ASSERT_EQ(frames.size(), 16u);
  for (const auto& frame : frames) {
    for (int s = 0; s < kSlotCount; ++s) {
      EXPECT_EQ(frame.slots[s].track, frames[0].slots[s].track) << frame.index << " slot " << s;
      EXPECT_NE(frame.slots[s].track, 0u);
    }
  }
}

TEST(PartialTracker, ATrackKeepsItsSlotThroughAShortGapAndTheLowSlotsStayLoud) {
  // Partial A (200 Hz) is quiet and sits in slot 0; B..H are louder and arrive later. Everything
  // rests in frame 6; A comes back at 204 Hz and 0.2, and ends after frame 9.
  std::vector<std::vector<std::pair<double, double>>> input;
  for (int f = 0; f < 12; ++f) {
    std::vector<std::pair<double, double>> peaks;
    if (f < 10)
      peaks.push_back(f < 6 ? std::pair{200.0, 0.3} : std::pair{204.0, 0.2});
    if (f >= 3) {
      for (int h = 2; h <= 8; ++h)
        peaks.push_back({200.0 * h + 7.0, h == 8 ? 0.35 : 0.01});
    }
    if (f == 6)
      peaks.clear();
    input.push_back(peaks);
  }
  const auto frames = track(8, input);
  ASSERT_EQ(frames.size(), 12u);
  const auto a = frames[0].slots[0].track;
  EXPECT_EQ(frames[5].slots[0].track, a);
  // Resting, it sounds on in its slot, half way from where it was to where it comes back.
  EXPECT_EQ(frames[6].slots[0].track, a);
  EXPECT_NEAR(frames[6].slots[0].frequencyHz, std::sqrt(200.0 * 204.0), 1e-9);
  EXPECT_NEAR(frames[6].slots[0].amplitude, 0.25, 1e-12);
  EXPECT_EQ(frames[7].slots[0].track, a) << "back in its own slot";
  for (const int f : {10, 11})
    EXPECT_EQ(frames[f].slots[0].track, 0u) << "an ended track is not carried on, frame " << f;
  // The loud newcomer (0.35) never sits above slot 5 while quieter ones sit below it.
  for (const auto& frame : frames) {
    for (int s = 6; s < kSlotCount; ++s)
      EXPECT_LT(frame.slots[s].amplitude, 0.3) << "frame " << frame.index << " slot " << s;
  }
}

// The frequencies of a frame's first six slots (the voices the converter plays), rising.
std::vector<double> voiceFrequencies(const AnalysedFrame& frame) {
  std::vector<double> voices;
  for (int s = 0; s < 6; ++s)
    voices.push_back(frame.slots[s].frequencyHz);
  std::sort(voices.begin(), voices.end());
  return voices;
}

TEST(PartialTracker, RankedBySpreadAPartialNearAStrongerOneGivesWayToADistantOne) {
  // Harmonics of 200 Hz falling by 3 dB each, and one at 3000 Hz at -20 dB: by strength the
  // six lowest harmonics take the six voices; by spread each half-octave's strongest comes first.
  std::vector<std::pair<double, double>> peaks;
  for (int h = 1; h <= 8; ++h)
    peaks.push_back({200.0 * h, std::pow(10.0, -3.0 * (h - 1) / 20.0)});
  peaks.push_back({3000.0, std::pow(10.0, -20.0 / 20.0)});
  struct Row {
    Ranking rank;
    std::vector<double> voices;  // the first six slots, in rising frequency
  };
  for (const Row& row : {
           Row{Ranking::strength, {200, 400, 600, 800, 1000, 1200}},
           Row{Ranking::spread, {200, 400, 600, 1000, 1600, 3000}},
       }) {
    PartialTracker tracker(8, row.rank);
    std::vector<AnalysedFrame> frames;
    for (int f = 0; f < 4; ++f) {
      std::vector<Peak> input;
      for (const auto& [hz, amplitude] : peaks)
        input.push_back({hz, amplitude});
      std::sort(input.begin(), input.end(),
                [](const Peak& a, const Peak& b) { return a.frequencyHz < b.frequencyHz; });
      tracker.push(f, input, frames);
    }
    tracker.finish(frames);
    for (const AnalysedFrame& frame : frames) {
      EXPECT_EQ(voiceFrequencies(frame), row.voices) << "frame " << frame.index;
    }
  }
}

TEST(PartialTracker, RankedFormantFirstEachFormantTakesItsNearestStrongHarmonic) {
  // Harmonics of 200 Hz falling by 4 dB each and a partial at 3000 Hz; formants at 1000 and
  // 3000 Hz. The 1000 Hz harmonic (-16 dB) takes a voice, and its neighbours within half an
  // octave give way to 1600 Hz; the 3000 Hz partial takes one only within 30 dB of the strongest.
  // Slots 7 and 8, above the voices, hold the strongest left (1200 and 1400 Hz).
  struct Row {
    const char* name;
    double highDb;               // the level of the partial at 3000 Hz
    std::vector<double> voices;  // the first six slots, in rising frequency
  };
  for (const Row& row : {
           Row{"a formant partial at -26 dB", -26.0, {200, 400, 600, 800, 1000, 3000}},
           Row{"a formant partial at -32 dB", -32.0, {200, 400, 600, 800, 1000, 1600}},
       }) {
    SCOPED_TRACE(row.name);
    std::vector<Peak> input;
    for (int h = 1; h <= 8; ++h)
      input.push_back({200.0 * h, std::pow(10.0, -4.0 * (h - 1) / 20.0)});
    input.push_back({3000.0, std::pow(10.0, row.highDb / 20.0)});
    const std::vector<double> formants = {1000.0, 3000.0};
    PartialTracker tracker(8, Ranking::formants);
    std::vector<AnalysedFrame> frames;
    for (int f = 0; f < 4; ++f)
      tracker.push(f, input, frames, formants);
    tracker.finish(frames);
    ASSERT_EQ(frames.size(), 4u);
    for (const AnalysedFrame& frame : frames) {
      EXPECT_EQ(voiceFrequencies(frame), row.voices) << "frame " << frame.index;
      std::vector<double> above = {frame.slots[6].frequencyHz, frame.slots[7].frequencyHz};
      std::sort(above.begin(), above.end());
      EXPECT_EQ(above, (std::vector<double>{1200, 1400})) << "frame " << frame.index;
    }
  }
  // Without formants the ranking is by strength.
  PartialTracker tracker(8, Ranking::formants);
  std::vector<AnalysedFrame> frames;
  for (int f = 0; f < 3; ++f) {
    std::vector<Peak> input;
    for (int h = 1; h <= 8; ++h)
      input.push_back({200.0 * h, std::pow(10.0, -4.0 * (h - 1) / 20.0)});
    tracker.push(f, input, frames);
  }
  tracker.finish(frames);
  for (const AnalysedFrame& frame : frames) {
    for (int s = 0; s < 6; ++s)
      EXPECT_LE(frame.slots[s].frequencyHz, 1200.0) << "frame " << frame.index << " slot " << s;
  }
}

TEST(PartialTracker, OnlyThePartialsAskedForAreFilled) {
  std::vector<std::vector<std::pair<double, double>>> input(
      6, {{100, 0.1}, {300, 0.5}, {500, 0.2}, {700, 0.4}});
  const auto frames = track(2, input);
  for (const auto& frame : frames) {
    EXPECT_EQ(frame.slots[0].frequencyHz + frame.slots[1].frequencyHz, 1000.0)
        << "the two strongest: 300 and 700 Hz";
    for (int s = 2; s < kSlotCount; ++s)
      EXPECT_EQ(frame.slots[s].track, 0u);
  }
}

}  // namespace
}  // namespace tessaline::audio

namespace tessaline::audio {
namespace {

TEST(PeakPicker, InterpolationBiasStaysUnderATenthOfAPercentOfABinAndAmplitudeWithin001Db) {
  for (const int rate : {44100, 48000}) {
    const AnalysisSettings settings;
    PeakPicker picker(rate, settings);
    const double binHz = static_cast<double>(rate) / static_cast<double>(picker.transformSize());
    double worstBins = 0.0, worstDb = 0.0;
    std::vector<float> frame(picker.windowLength());
    std::vector<Peak> peaks;
    for (const double near : {150.0, 1000.0, 7000.0}) {
      const double bin = std::floor(near / binHz);
      for (int step = 0; step < 20; ++step) {
        const double hz = (bin + step / 20.0) * binHz;
        for (std::size_t n = 0; n < frame.size(); ++n)
          frame[n] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * n / rate + 1));
        picker.findPeaks(frame, peaks);
        ASSERT_EQ(peaks.size(), 1u) << hz;
        worstBins = std::max(worstBins, std::abs(peaks[0].frequencyHz - hz) / binHz);
        worstDb = std::max(worstDb, std::abs(20.0 * std::log10(peaks[0].amplitude / 0.5)));
      }
    }
    std::printf(
        "interpolation at %d Hz (transform of %zu for a window of %zu): bias at most "
        "%.5f bin, amplitude at most %.4f dB\n",
        rate, picker.transformSize(), picker.windowLength(), worstBins, worstDb);
    EXPECT_LE(worstBins, 0.001) << "frequency bias under 0.1 % of a bin";
    EXPECT_LE(worstDb, 0.01) << "amplitude within 0.01 dB";
  }
}

TEST(PeakPicker, FormantsAreThePeaksOfTheEnvelopeOfAVoicesHarmonics) {
  // A vowel: harmonics up to 5 kHz shaped by four resonances, plus -40 dB between them; each
  // formant is found within one harmonic of where the envelope peaks. Silence has none.
  struct Row {
    const char* name;
    int rate;
    double f0;
    std::vector<double> formants;
  };
  for (const Row& row : {
           Row{"a low voice's /ae/", 44100, 110.0, {660, 1720, 2410, 3400}},
           Row{"a high voice's /i/", 22050, 230.0, {310, 2790, 3310, 4300}},
           Row{"a low voice's /u/", 16000, 130.0, {300, 870, 2240, 3200}},
       }) {
    SCOPED_TRACE(row.name);
    const AnalysisSettings settings;
    PeakPicker picker(row.rate, settings);
    std::vector<float> frame(picker.windowLength());
    for (int h = 1; h * row.f0 < 5000.0; ++h) {
      const double hz = h * row.f0;
      double gain = 0.01;
      for (const double formant : row.formants) {
        const double width = 60.0 + 0.05 * formant;  // half-power bandwidth of the resonance
        gain += 1.0 / (1.0 + std::pow((hz - formant) / width, 2.0));
      }
      gain *= std::pow(10.0, -hz / 4000.0);  // a falling source
      for (std::size_t n = 0; n < frame.size(); ++n)
        frame[n] += static_cast<float>(0.05 * gain *
                                       std::sin(2.0 * std::numbers::pi * hz * n / row.rate + h));
    }
    std::vector<Peak> peaks;
    std::vector<double> formants;
    picker.findPeaks(frame, peaks);
    picker.findFormants(formants);
    ASSERT_EQ(formants.size(), row.formants.size());
    for (std::size_t i = 0; i < formants.size(); ++i)
      EXPECT_NEAR(formants[i], row.formants[i], row.f0) << "formant " << i + 1;

    std::fill(frame.begin(), frame.end(), 0.0f);
    picker.findPeaks(frame, peaks);
    picker.findFormants(formants);
    EXPECT_TRUE(formants.empty()) << "silence has no formants";
  }
}

}  // namespace
}  // namespace tessaline::audio
