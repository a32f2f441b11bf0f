#include "report/fidelity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "notes/bend_gain_table.h"
#include "tests/support/dat_builder.h"

namespace tessaline {
namespace {

using testing::DatBuilder;

MidiChannelEvent event(std::int64_t tick, std::uint8_t status, std::uint8_t data1,
                       std::uint8_t data2) {
  return {tick, status, data1, data2};
}

ConversionSettings settingsFor(MidiDevice device) {
  ConversionSettings settings;
  settings.voices = 4;
  settings.channels = 4;
  settings.device = device;
  settings.startTime = 0;  // frames at ticks 0 and 16
  return settings;
}

// Two frames: 440 Hz at the loudest amplitude and 880 Hz at a quarter of it, with a partial beyond
// four voices, one below 1/256 of the loudest and one without a frequency.
std::vector<AnalysisFrame> twoFrames() {
  DatBuilder dat(2);
  dat.steady(0, 0, 1, 1000, 4400)
      .steady(1, 0, 1, 250, 8800)
      .steady(2, 0, 1, 2, 6000)
      .steady(3, 0, 1, 100, 0)
      .steady(6, 0, 1, 500, 1000);
  return dat.frames();
}

// Channel 0 plays 440 Hz exactly, channel 1 880 Hz one bend step sharp at Expression 64 and falls
// silent in frame 1, where no channel plays 880 Hz; channel 2 holds a note it never sounds.
MidiFileContents played() {
  MidiFileContents midi;
  midi.division = 480;
  midi.events = {
      event(0, 0xE0, 0x00, 0x40), event(0, 0xB0, 11, 127),  event(0, 0x90, 69, 127),
      event(0, 0xE1, 0x01, 0x40), event(0, 0xB1, 11, 64),   event(0, 0x91, 81, 127),
      event(16, 0xB1, 11, 0),     event(16, 0x92, 30, 127),
  };
  return midi;
}

TEST(Fidelity, PairsChannelsWithPartialsAndMeasuresTheirErrors) {
  auto frames = twoFrames();
  const FidelityReport report =
      measureFidelity(FrameTable{frames.data(), 2}, settingsFor(MidiDevice::msgs), played());
  ASSERT_EQ(report.channels.size(), 4u);
  const ChannelFidelity& exact = report.channels[0];
  EXPECT_EQ(exact.soundingFrames, 2);
  EXPECT_EQ(exact.pitchCents.count, 2);
  EXPECT_NEAR(exact.pitchCents.max, 0.0, 1e-9);
  EXPECT_NEAR(exact.levelDb.max, 0.0, 1e-9);

  const ChannelFidelity& bent = report.channels[1];
  EXPECT_EQ(bent.pitchCents.count, 1);
  EXPECT_NEAR(bent.pitchCents.median, 2400.0 / 8192.0, 1e-9);  // one step of a 24-semitone bend
  const double played = (64.0 / 127.0) * (64.0 / 127.0);       // square law
  EXPECT_NEAR(bent.levelDb.median, 20.0 * std::log10(played / 0.25), 1e-9);

  EXPECT_EQ(report.missingPartials, 1);
  EXPECT_EQ(report.extraChannelFrames, 0);
  const double frameEnergy = 1000.0 * 1000 + 250 * 250 + 2 * 2 + 100 * 100 + 500 * 500;
  EXPECT_DOUBLE_EQ(report.analysisEnergy, 2 * frameEnergy);
  EXPECT_DOUBLE_EQ(report.beyondVoicesShare, 500.0 * 500 / frameEnergy);
  EXPECT_DOUBLE_EQ(report.belowFloorShare, 2.0 * 2 / frameEnergy);
  EXPECT_DOUBLE_EQ(report.withoutFrequencyShare, 100.0 * 100 / frameEnergy);
  EXPECT_DOUBLE_EQ(report.missingShare, 250.0 * 250 / (2 * frameEnergy));
  EXPECT_EQ(report.total.pitchCents.count, 3);
  EXPECT_EQ(report.total.notes, 3);
}

// The whole file's spread is that of every channel's errors together, not of the channels'
// spreads: channel 0 plays 440 Hz 0, 2, 4, 6 and 8 bend steps sharp over five frames, channel 1
// plays 880 Hz 1, 3, 5, 7 and 9 steps sharp, so that their errors interleave.
TEST(Fidelity, TheTotalSpreadTakesEveryChannelsErrorsTogether) {
  DatBuilder dat(5);
  dat.steady(0, 0, 4, 1000, 4400).steady(1, 0, 4, 1000, 8800);
  auto frames = dat.frames();
  MidiFileContents midi;
  midi.division = 480;
  midi.events = {event(0, 0xB0, 11, 127), event(0, 0x90, 69, 127), event(0, 0xB1, 11, 127),
                 event(0, 0x91, 81, 127)};
  for (int f = 0; f < 5; ++f) {
    midi.events.push_back(event(16 * f, 0xE0, static_cast<std::uint8_t>(2 * f), 0x40));
    midi.events.push_back(event(16 * f, 0xE1, static_cast<std::uint8_t>(2 * f + 1), 0x40));
  }
  std::stable_sort(midi.events.begin(), midi.events.end(),
                   [](const auto& a, const auto& b) { return a.tick < b.tick; });
  const FidelityReport report =
      measureFidelity(FrameTable{frames.data(), 5}, settingsFor(MidiDevice::msgs), midi);
  constexpr double kStep = 2400.0 / 8192.0;
  EXPECT_NEAR(report.channels[0].pitchCents.median, 4 * kStep, 1e-9);
  EXPECT_NEAR(report.channels[1].pitchCents.median, 5 * kStep, 1e-9);
  EXPECT_EQ(report.total.pitchCents.count, 10);
  EXPECT_NEAR(report.total.pitchCents.median, 4 * kStep, 1e-9);  // the 5th smallest of 10
  EXPECT_NEAR(report.total.pitchCents.p95, 9 * kStep, 1e-9);     // the 10th
  EXPECT_NEAR(report.total.pitchCents.max, 9 * kStep, 1e-9);
}

TEST(Fidelity, LevelFollowsEachDevicesCurve) {
  auto frames = twoFrames();
  const struct {
    const char* name;
    MidiDevice device;
    double played;  // share of the loudest amplitude at Expression 64, bend 8193
  } cases[] = {
      {"linear", MidiDevice::vornalyte, 64.0 / 127.0},
      {"square root", MidiDevice::sc8850, (64.0 / 127.0) * (64.0 / 127.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FidelityReport report =
        measureFidelity(FrameTable{frames.data(), 2}, settingsFor(c.device), played());
    EXPECT_NEAR(report.channels[1].levelDb.median, 20.0 * std::log10(c.played / 0.25), 1e-9);
  }
  BendGainTable gains;
  gains.build();
  const FidelityReport sc88 =
      measureFidelity(FrameTable{frames.data(), 2}, settingsFor(MidiDevice::sc88), played());
  const double corrected = (64.0 / 127.0) * (64.0 / 127.0) * gains.factor(8193) / 0.6435;
  EXPECT_NEAR(sc88.channels[1].levelDb.median, std::abs(20.0 * std::log10(corrected / 0.25)), 1e-9);
}

TEST(Fidelity, CountsClampedBendsAndTransitions) {
  DatBuilder dat(3);
  dat.steady(0, 0, 2, 1000, 40000);  // 4 kHz, far beyond two octaves of note 60
  auto frames = dat.frames();
  MidiFileContents midi;
  midi.division = 480;
  midi.events = {
      event(0, 0xE0, 0x7F, 0x7F), event(0, 0xB0, 11, 127), event(0, 0x90, 60, 127),
      event(0, 0xB1, 11, 50),     event(0, 0x91, 40, 127),  // sounds with no partial left
      event(16, 0xB1, 11, 0),     event(32, 0x90, 60, 0),  event(32, 0x90, 96, 127),
  };
  const FidelityReport report =
      measureFidelity(FrameTable{frames.data(), 3}, settingsFor(MidiDevice::msgs), midi);
  // All three frames: the new note keeps the bend at 16383.
  EXPECT_EQ(report.channels[0].clampedBends, 3);
  EXPECT_EQ(report.extraChannelFrames, 1);
  ASSERT_EQ(report.transitions.size(), 1u);
  EXPECT_EQ(report.transitions[0].frame, 2);
  EXPECT_EQ(report.transitions[0].offset(), 36);
  EXPECT_TRUE(report.transitions[0].split);
  EXPECT_EQ(report.total.largestOffset, 36);
  EXPECT_EQ(report.total.splits, 1);
}

TEST(Fidelity, TimingDriftIsWithinATickOfTheFrameGrid) {
  DatBuilder dat(3601);  // one minute
  auto frames = dat.frames();
  const struct {
    const char* name;
    double tempo;
    std::int64_t microsecondsPerQuarter;  // as the file stores the tempo
    double maxDriftMs;
  } cases[] = {
      {"whole ticks a frame", 120.0, 500000, 0.0},
      // 13 1/3 ticks a frame, each tick 1.25 ms: a frame starts up to one tick early
      {"a third of a tick carried", 100.0, 600000, 1.25},
      // the rounded tempo adds half a microsecond a quarter note: 49 us after a minute
      {"a rounded tempo", 97.3, 616650, 616650.0 / 480 / 1000 + 0.05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConversionSettings settings = settingsFor(MidiDevice::vornalyte);
    settings.tempo = c.tempo;
    MidiFileContents midi;
    midi.division = 480;
    midi.microsecondsPerQuarter = c.microsecondsPerQuarter;
    const FidelityReport report = measureFidelity(FrameTable{frames.data(), 3601}, settings, midi);
    EXPECT_NEAR(report.ticksPerFrame, 480 * c.tempo / 3600.0, 1e-12);
    EXPECT_LE(report.maxDriftMs, c.maxDriftMs + 1e-9);
    EXPECT_LE(std::abs(report.lastFrameDriftMs), report.maxDriftMs);
    if (c.maxDriftMs > 0) {
      EXPECT_GT(report.maxDriftMs, 0.5);
    }
  }
}

TEST(Fidelity, AnEmptyFileGivesAnEmptyReport) {
  MidiFileContents midi;
  midi.division = 480;
  const FidelityReport report =
      measureFidelity(FrameTable{nullptr, 0}, settingsFor(MidiDevice::msgs), midi);
  EXPECT_EQ(report.frameCount, 0);
  EXPECT_EQ(report.total.pitchCents.count, 0);
  EXPECT_EQ(report.analysisEnergy, 0.0);
  EXPECT_EQ(report.maxDriftMs, 0.0);
}

}  // namespace
}  // namespace tessaline
