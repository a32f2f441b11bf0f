#include "report/fidelity.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "notes/bend_gain_table.h"
#include "notes/level_curve.h"

namespace tessaline {
namespace {

struct ShouldSound {
  int slot;
  double hertz;
  std::int32_t amplitude;
};

struct Match {
  double cents;  // signed
  int channel;
  int partial;  // index into the frame's ShouldSound list
};

ErrorSpread spreadOf(std::vector<double>& magnitudes) {
  ErrorSpread spread;
  spread.count = static_cast<std::int64_t>(magnitudes.size());
  if (magnitudes.empty())
    return spread;
  std::sort(magnitudes.begin(), magnitudes.end());
  const std::size_t n = magnitudes.size();
  spread.median = magnitudes[(n + 1) / 2 - 1];
  spread.p95 = magnitudes[(95 * n + 99) / 100 - 1];
  spread.max = magnitudes.back();
  return spread;
}

// Pitch of a channel against a frequency, in cents.
double centsFrom(const ChannelState& state, double hertz) {
  return (state.semitones() - 69.0) * 100.0 - 1200.0 * std::log2(hertz / 440.0);
}

// The share of the loudest amplitude that a device plays for this Expression and bend.
double playedAmplitude(const ChannelState& state, const DeviceProfile& profile,
                       const BendGainTable& bendGains) {
  const double x = state.expression / 127.0;
  if (profile.levelCurve == LevelCurve::linear)
    return x;
  double played = x * x;
  if (profile.bendGainCorrection)
    played *= bendGains.factor(state.bend) / bendGains.reference();
  return played;
}

struct ChannelErrors {
  std::vector<double> cents;
  std::vector<double> decibels;
};

void addTransitions(const RenderedFrames& frames, FidelityReport& report) {
  for (const NoteStart& start : frames.starts) {
    ChannelFidelity& channel = report.channels[static_cast<std::size_t>(start.channel)];
    ++channel.notes;
    if (start.heldNote == kNoNote)
      continue;
    const NoteTransition transition{start.frame, start.channel, start.heldNote, start.note,
                                    start.split};
    report.transitions.push_back(transition);
    ++channel.startsOverHeld;
    channel.splits += start.split ? 1 : 0;
    channel.largestOffset = std::max(channel.largestOffset, std::abs(transition.offset()));
  }
}

void addTiming(const ConversionSettings& settings, const MidiFileContents& midi,
               const std::vector<std::int64_t>& ticks, FidelityReport& report) {
  report.ticksPerFrame = settings.timeBase * settings.tempo / 3600.0;
  const double secondsPerTick =
      static_cast<double>(midi.microsecondsPerQuarter) / 1e6 / midi.division;
  for (std::size_t f = 0; f < ticks.size(); ++f) {
    const double drift =
        static_cast<double>(ticks[f] - ticks[0]) * secondsPerTick - static_cast<double>(f) / 60.0;
    report.maxDriftMs = std::max(report.maxDriftMs, std::abs(drift) * 1000.0);
    report.lastFrameDriftMs = drift * 1000.0;
  }
}

}  // namespace

FidelityReport measureFidelity(FrameTable dat, const ConversionSettings& settings,
                               const MidiFileContents& midi) {
  const auto ticks =
      frameTicks(dat.frameCount, settings.tempo, settings.timeBase, settings.startTime);
  return measureFidelity(dat, settings, midi, renderedFramesOf(midi, ticks, settings.channels));
}

FidelityReport measureFidelity(FrameTable dat, const ConversionSettings& settings,
                               const MidiFileContents& midi, const RenderedFrames& frames) {
  FidelityReport report;
  report.frameCount = dat.frameCount;
  report.channels.resize(static_cast<std::size_t>(settings.channels));
  for (int c = 0; c < settings.channels; ++c)
    report.channels[static_cast<std::size_t>(c)].channel = c;

  const DeviceProfile& profile = profileOf(settings.device);
  BendGainTable bendGains;
  bendGains.build();
  std::int32_t loudest = 1;
  for (std::int32_t f = 0; f < dat.frameCount; ++f) {
    for (const PartialEntry& entry : dat.frames[f].slots)
      loudest = std::max(loudest, entry.amplitude);
  }
  const std::int32_t floorAmplitude = loudest / 256;

  std::vector<ChannelErrors> errors(static_cast<std::size_t>(settings.channels));
  double beyondVoices = 0.0, belowFloor = 0.0, withoutFrequency = 0.0, missing = 0.0;
  std::vector<ShouldSound> partials;
  std::vector<Match> candidates;
  for (std::int32_t f = 0; f < dat.frameCount && f < frames.frameCount; ++f) {
    partials.clear();
    for (int s = 0; s < kSlotsPerFrame; ++s) {
      const PartialEntry entry = dat.frames[f].slots[static_cast<std::size_t>(s)];
      if (entry.amplitude <= 0)
        continue;
      const double energy = static_cast<double>(entry.amplitude) * entry.amplitude;
      report.analysisEnergy += energy;
      if (s >= settings.voices) {
        beyondVoices += energy;
      } else if (entry.amplitude < floorAmplitude ||
                 levelFromAmplitude(entry.amplitude, loudest, settings.device) == 0) {
        belowFloor += energy;
      } else if (entry.frequency <= 0) {
        withoutFrequency += energy;
      } else {
        partials.push_back({s, entry.frequency / 10.0, entry.amplitude});
      }
    }

    // Pair channels and partials closest first, so that a channel is judged by the partial it
    // most plausibly plays; ties go to the lower channel, then the lower slot.
    candidates.clear();
    for (int c = 0; c < settings.channels; ++c) {
      const ChannelState& state = frames.at(f, c);
      if (!state.sounding())
        continue;
      ++report.channels[static_cast<std::size_t>(c)].soundingFrames;
      for (std::size_t p = 0; p < partials.size(); ++p)
        candidates.push_back({centsFrom(state, partials[p].hertz), c, static_cast<int>(p)});
    }
    std::sort(candidates.begin(), candidates.end(), [&](const Match& a, const Match& b) {
      return std::tuple(std::abs(a.cents), a.channel, partials[a.partial].slot) <
             std::tuple(std::abs(b.cents), b.channel, partials[b.partial].slot);
    });
    std::vector<bool> channelTaken(static_cast<std::size_t>(settings.channels), false);
    std::vector<bool> partialTaken(partials.size(), false);
    for (const Match& match : candidates) {
      if (channelTaken[static_cast<std::size_t>(match.channel)] ||
          partialTaken[static_cast<std::size_t>(match.partial)])
        continue;
      channelTaken[static_cast<std::size_t>(match.channel)] = true;
      partialTaken[static_cast<std::size_t>(match.partial)] = true;
      const ChannelState& state = frames.at(f, match.channel);
      const ShouldSound& partial = partials[static_cast<std::size_t>(match.partial)];
      ChannelErrors& channelErrors = errors[static_cast<std::size_t>(match.channel)];
      channelErrors.cents.push_back(std::abs(match.cents));
      if (state.bend == 0 || state.bend == 16383)
        ++report.channels[static_cast<std::size_t>(match.channel)].clampedBends;
      const double wanted = static_cast<double>(partial.amplitude) / loudest;
      channelErrors.decibels.push_back(
          std::abs(20.0 * std::log10(playedAmplitude(state, profile, bendGains) / wanted)));
    }
    for (std::size_t p = 0; p < partials.size(); ++p) {
      if (partialTaken[p])
        continue;
      ++report.missingPartials;
      missing += static_cast<double>(partials[p].amplitude) * partials[p].amplitude;
    }
    for (int c = 0; c < settings.channels; ++c) {
      if (frames.at(f, c).sounding() && !channelTaken[static_cast<std::size_t>(c)])
        ++report.extraChannelFrames;
    }
  }
  if (report.analysisEnergy > 0.0) {
    report.beyondVoicesShare = beyondVoices / report.analysisEnergy;
    report.belowFloorShare = belowFloor / report.analysisEnergy;
    report.withoutFrequencyShare = withoutFrequency / report.analysisEnergy;
    report.missingShare = missing / report.analysisEnergy;
  }

  addTransitions(frames, report);
  ChannelErrors all;
  for (std::size_t c = 0; c < errors.size(); ++c) {
    ChannelFidelity& channel = report.channels[c];
    all.cents.insert(all.cents.end(), errors[c].cents.begin(), errors[c].cents.end());
    all.decibels.insert(all.decibels.end(), errors[c].decibels.begin(), errors[c].decibels.end());
    channel.pitchCents = spreadOf(errors[c].cents);
    channel.levelDb = spreadOf(errors[c].decibels);
    report.total.soundingFrames += channel.soundingFrames;
    report.total.notes += channel.notes;
    report.total.clampedBends += channel.clampedBends;
    report.total.splits += channel.splits;
    report.total.startsOverHeld += channel.startsOverHeld;
    report.total.largestOffset = std::max(report.total.largestOffset, channel.largestOffset);
  }
  report.total.pitchCents = spreadOf(all.cents);
  report.total.levelDb = spreadOf(all.decibels);

  const auto ticks =
      frameTicks(dat.frameCount, settings.tempo, settings.timeBase, settings.startTime);
  addTiming(settings, midi, ticks, report);
  return report;
}

}  // namespace tessaline
