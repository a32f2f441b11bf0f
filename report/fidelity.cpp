#include "report/fidelity.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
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

// Nearest-rank statistics of magnitudes (non-negative doubles) that are handed over twice in the
// same order, kept in memory that does not grow with their count. The first pass counts them in
// bins by the leading bits of their representation, which order such doubles as their values do
// (a bin spans a sixteenth of an octave); the second keeps only the values that fall in the bins
// of the wanted ranks, among which the ranks are then found.
class MagnitudeRanks {
 public:
  void count(double magnitude) {
    ++bins_[binOf(magnitude)];
    if (count_ == 0 || magnitude > max_)
      max_ = magnitude;
    ++count_;
  }
  // The counts of another set, taken as part of this one (before plan()).
  void add(const MagnitudeRanks& other) {
    for (const auto& [bin, n] : other.bins_)
      bins_[bin] += n;
    if (other.count_ > 0 && (count_ == 0 || other.max_ > max_))
      max_ = other.max_;
    count_ += other.count_;
  }
  // Between the passes: which bins hold the median and the 95th percentile.
  void plan() {
    if (count_ == 0)
      return;
    const std::uint64_t ranks[2] = {(count_ + 1) / 2, (95 * count_ + 99) / 100};
    for (int r = 0; r < 2; ++r) {
      std::uint64_t before = 0;
      for (const auto& [bin, n] : bins_) {
        if (before + n >= ranks[r]) {
          wanted_[r] = {bin, ranks[r] - before};
          break;
        }
        before += n;
      }
    }
  }
  void keep(double magnitude) {
    const std::uint32_t bin = binOf(magnitude);
    for (int r = 0; r < 2; ++r) {
      if (count_ > 0 && bin == wanted_[r].bin) {
        kept_[r].push_back(magnitude);
      }
    }
  }
  ErrorSpread spread() {
    ErrorSpread spread;
    spread.count = static_cast<std::int64_t>(count_);
    if (count_ == 0)
      return spread;
    double* values[2] = {&spread.median, &spread.p95};
    for (int r = 0; r < 2; ++r) {
      auto& kept = kept_[r];
      const auto nth = kept.begin() + static_cast<std::ptrdiff_t>(wanted_[r].rankInBin - 1);
      std::nth_element(kept.begin(), nth, kept.end());
      *values[r] = *nth;
    }
    spread.max = max_;
    return spread;
  }

 private:
  static std::uint32_t binOf(double magnitude) {
    return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(magnitude) >> 48);
  }
  struct Wanted {
    std::uint32_t bin = 0;
    std::uint64_t rankInBin = 1;  // 1 for the bin's smallest value
  };
  std::map<std::uint32_t, std::uint64_t> bins_;
  std::uint64_t count_ = 0;
  double max_ = 0.0;
  Wanted wanted_[2];
  std::vector<double> kept_[2];
};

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
  MagnitudeRanks cents;
  MagnitudeRanks decibels;
};

// The sums of squared amplitudes of partials that no channel can play, or that none plays.
struct LostEnergy {
  double beyondVoices = 0.0, belowFloor = 0.0, withoutFrequency = 0.0, missing = 0.0;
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

// Pairs channels and partials frame by frame and hands each pair's errors, in cents and in dB, to
// matched(channel, cents, decibels); counts and energies go into report and lost.
template <typename Matched>
void pairFrames(FrameTable dat, const ConversionSettings& settings, const RenderedFrames& frames,
                std::int32_t loudest, FidelityReport& report, LostEnergy& lost, Matched matched) {
  const DeviceProfile& profile = profileOf(settings.device);
  BendGainTable bendGains;
  bendGains.build();
  const std::int32_t floorAmplitude = loudest / 256;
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
        lost.beyondVoices += energy;
      } else if (entry.amplitude < floorAmplitude ||
                 levelFromAmplitude(entry.amplitude, loudest, settings.device) == 0) {
        lost.belowFloor += energy;
      } else if (entry.frequency <= 0) {
        lost.withoutFrequency += energy;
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
      if (state.bend == 0 || state.bend == 16383)
        ++report.channels[static_cast<std::size_t>(match.channel)].clampedBends;
      const double wanted = static_cast<double>(partial.amplitude) / loudest;
      matched(match.channel, std::abs(match.cents),
              std::abs(20.0 * std::log10(playedAmplitude(state, profile, bendGains) / wanted)));
    }
    for (std::size_t p = 0; p < partials.size(); ++p) {
      if (partialTaken[p])
        continue;
      ++report.missingPartials;
      lost.missing += static_cast<double>(partials[p].amplitude) * partials[p].amplitude;
    }
    for (int c = 0; c < settings.channels; ++c) {
      if (frames.at(f, c).sounding() && !channelTaken[static_cast<std::size_t>(c)])
        ++report.extraChannelFrames;
    }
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

  std::int32_t loudest = 1;
  for (std::int32_t f = 0; f < dat.frameCount; ++f) {
    for (const PartialEntry& entry : dat.frames[f].slots)
      loudest = std::max(loudest, entry.amplitude);
  }

  // The errors' spreads take two passes over the same pairing: one to count, one to keep the
  // few values at the wanted ranks. Only the first pass counts into the report.
  std::vector<ChannelErrors> errors(static_cast<std::size_t>(settings.channels));
  ChannelErrors all;
  LostEnergy lost;
  pairFrames(dat, settings, frames, loudest, report, lost,
             [&](int channel, double cents, double decibels) {
               errors[static_cast<std::size_t>(channel)].cents.count(cents);
               errors[static_cast<std::size_t>(channel)].decibels.count(decibels);
             });
  for (ChannelErrors& channel : errors) {
    all.cents.add(channel.cents);
    all.decibels.add(channel.decibels);
    channel.cents.plan();
    channel.decibels.plan();
  }
  all.cents.plan();
  all.decibels.plan();
  {
    FidelityReport again = report;
    LostEnergy lostAgain;
    pairFrames(dat, settings, frames, loudest, again, lostAgain,
               [&](int channel, double cents, double decibels) {
                 errors[static_cast<std::size_t>(channel)].cents.keep(cents);
                 errors[static_cast<std::size_t>(channel)].decibels.keep(decibels);
                 all.cents.keep(cents);
                 all.decibels.keep(decibels);
               });
  }
  if (report.analysisEnergy > 0.0) {
    report.beyondVoicesShare = lost.beyondVoices / report.analysisEnergy;
    report.belowFloorShare = lost.belowFloor / report.analysisEnergy;
    report.withoutFrequencyShare = lost.withoutFrequency / report.analysisEnergy;
    report.missingShare = lost.missing / report.analysisEnergy;
  }

  addTransitions(frames, report);
  for (std::size_t c = 0; c < errors.size(); ++c) {
    ChannelFidelity& channel = report.channels[c];
    channel.pitchCents = errors[c].cents.spread();
    channel.levelDb = errors[c].decibels.spread();
    report.total.soundingFrames += channel.soundingFrames;
    report.total.notes += channel.notes;
    report.total.clampedBends += channel.clampedBends;
    report.total.splits += channel.splits;
    report.total.startsOverHeld += channel.startsOverHeld;
    report.total.largestOffset = std::max(report.total.largestOffset, channel.largestOffset);
  }
  report.total.pitchCents = all.cents.spread();
  report.total.levelDb = all.decibels.spread();

  const auto ticks =
      frameTicks(dat.frameCount, settings.tempo, settings.timeBase, settings.startTime);
  addTiming(settings, midi, ticks, report);
  return report;
}

}  // namespace tessaline
