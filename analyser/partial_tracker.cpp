#include "analyser/partial_tracker.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tessaline::audio {

PartialTracker::PartialTracker(int partials, Ranking rank) : partials_(partials), rank_(rank) {
  if (partials < 1 || partials > kSlotCount)
    throw std::invalid_argument("PartialTracker: partials must be 1 to 8");
}

void PartialTracker::pairTracksWithPeaks(const std::vector<Peak>& peaks, double motion) {
  // Every pair of a track and a peak within the capture range of one of the track's expected
  // frequencies, nearest first (peaks are in rising frequency, so the range is found by
  // bisection). The distance is the larger of the two ratios: ordered as the distance in cents,
  // without a logarithm.
  pairs_.clear();
  const auto byFrequency = [](const Peak& peak, double hz) { return peak.frequencyHz < hz; };
  for (std::size_t t = 0; t < tracks_.size(); ++t) {
    const double hz = tracks_[t].frequencyHz;
    const std::array<double, 3> expected = {hz, hz * motion, hz * tracks_[t].step};
    const auto [low, high] = std::minmax_element(expected.begin(), expected.end());
    auto it = std::lower_bound(peaks.begin(), peaks.end(), *low / kCaptureRatio, byFrequency);
    for (; it != peaks.end() && it->frequencyHz <= *high * kCaptureRatio; ++it) {
      double distance = kCaptureRatio;
      for (const double e : expected)
        distance = std::min(distance, std::max(it->frequencyHz / e, e / it->frequencyHz));
      if (distance < kCaptureRatio)
        pairs_.push_back({distance, {t, static_cast<std::size_t>(it - peaks.begin())}});
    }
  }
  std::sort(pairs_.begin(), pairs_.end());
}

void PartialTracker::markStrongPeaks(const std::vector<Peak>& peaks) {
  byAmplitude_.resize(peaks.size());
  for (std::size_t p = 0; p < peaks.size(); ++p)
    byAmplitude_[p] = p;
  const auto strong = std::min(byAmplitude_.size(), static_cast<std::size_t>(partials_));
  std::partial_sort(
      byAmplitude_.begin(), byAmplitude_.begin() + static_cast<std::ptrdiff_t>(strong),
      byAmplitude_.end(),
      [&](std::size_t a, std::size_t b) { return peaks[a].amplitude > peaks[b].amplitude; });
  peakStrong_.assign(peaks.size(), false);
  for (std::size_t i = 0; i < strong; ++i)
    peakStrong_[byAmplitude_[i]] = true;
}

void PartialTracker::countTrack(Track& track) {
  track.counted = true;
  for (PendingFrame& earlier : pending_) {
    for (Observation& seen : earlier.observations) {
      if (seen.track == track.id)
        seen.counted = true;
    }
  }
}

void PartialTracker::push(std::int64_t index, std::vector<Peak> peaks,
                          std::vector<AnalysedFrame>& out, std::span<const double> formants) {
  const double motion = pending_.empty() ? 1.0 : motion_.estimate(pending_.back().peaks, peaks);
  pairTracksWithPeaks(peaks, motion);
  markStrongPeaks(peaks);

  trackMatched_.assign(tracks_.size(), false);
  peakMatched_.assign(peaks.size(), false);
  PendingFrame frame{index, std::move(peaks), {}, {formants.begin(), formants.end()}};
  for (const auto& [distance, pair] : pairs_) {
    const auto [t, p] = pair;
    if (trackMatched_[t] || peakMatched_[p])
      continue;
    trackMatched_[t] = peakMatched_[p] = true;
    Track& track = tracks_[t];
    const double hz = frame.peaks[p].frequencyHz;
    // Over a gap, the step of one frame.
    track.step = std::clamp(std::pow(hz / track.frequencyHz, 1.0 / (track.gap + 1)),
                            1.0 / kMaxMotionRatio, kMaxMotionRatio);
    track.frequencyHz = hz;
    track.gap = 0;
    ++track.length;
    if (!track.counted && (track.length >= kMinTrackFrames || peakStrong_[p]))
      countTrack(track);
    frame.observations.push_back({track.id, hz, frame.peaks[p].amplitude, track.counted});
  }

  // Tracks without a peak: a new one ends at once, a counted one after kMaxGapFrames.
  std::size_t kept = 0;
  for (std::size_t t = 0; t < tracks_.size(); ++t) {
    Track& track = tracks_[t];
    if (!trackMatched_[t]) {
      track.length = 0;
      if (!track.counted || ++track.gap > kMaxGapFrames)
        continue;
    }
    tracks_[kept++] = track;
  }
  tracks_.resize(kept);

  // Peaks that continue nothing start tracks, the strong ones counted at once.
  for (std::size_t p = 0; p < frame.peaks.size(); ++p) {
    if (peakMatched_[p])
      continue;
    const Peak& peak = frame.peaks[p];
    const bool counted = kMinTrackFrames <= 1 || peakStrong_[p];
    tracks_.push_back({nextId_, peak.frequencyHz, 1.0, 1, 0, counted});
    frame.observations.push_back({nextId_, peak.frequencyHz, peak.amplitude, counted});
    ++nextId_;
  }

  pending_.push_back(std::move(frame));
  if (pending_.size() > static_cast<std::size_t>(kTrackerLag))
    finalise(out);
}

void PartialTracker::finish(std::vector<AnalysedFrame>& out) {
  while (!pending_.empty())
    finalise(out);
  tracks_.clear();
}

bool PartialTracker::livesLater(std::uint64_t track) const {
  for (std::size_t f = 1; f < pending_.size(); ++f) {
    for (const Observation& seen : pending_[f].observations) {
      if (seen.track == track)
        return true;
    }
  }
  return false;
}

void PartialTracker::finalise(std::vector<AnalysedFrame>& out) {
  PendingFrame& frame = pending_.front();

  // The strongest counted tracks, a slot holder ranking a little above a newcomer.
  const auto holds = [&](std::uint64_t track) {
    return std::find(holders_.begin(), holders_.end(), track) != holders_.end();
  };
  std::vector<std::pair<double, const Observation*>> ranked;
  for (const Observation& seen : frame.observations) {
    if (seen.counted)
      ranked.push_back({seen.amplitude * (holds(seen.track) ? kIncumbentAdvantage : 1.0), &seen});
  }
  const auto louder = [](const auto& a, const auto& b) { return a.first > b.first; };
  const auto keep = std::min(ranked.size(), static_cast<std::size_t>(partials_));
  std::size_t formantPicks = 0;
  if (rank_ == Ranking::spread) {
    rankBySpread(ranked);
  } else {
    // Formant first, the voices the converter renders; the slots above them hold the strongest
    // of the rest, as ranked by strength.
    const std::size_t voices =
        rank_ == Ranking::formants ? std::min(keep, kMaxRenderedVoices) : keep;
    if (rank_ == Ranking::formants)
      formantPicks = rankByFormants(ranked, frame.formants);
    std::partial_sort(ranked.begin() + static_cast<std::ptrdiff_t>(formantPicks),
                      ranked.begin() + static_cast<std::ptrdiff_t>(voices), ranked.end(), louder);
    if (voices < keep) {
      for (auto it = ranked.begin() + static_cast<std::ptrdiff_t>(voices); it != ranked.end(); ++it)
        it->first = it->second->amplitude * (holds(it->second->track) ? kIncumbentAdvantage : 1.0);
      std::partial_sort(ranked.begin() + static_cast<std::ptrdiff_t>(voices),
                        ranked.begin() + static_cast<std::ptrdiff_t>(keep), ranked.end(), louder);
    }
  }
  // The weights the low slots keep their share of: the energy, or the weights of the ranking's
  // turns; a formant pick weighs as much as the frame's strongest partial besides its own, and
  // the slots above the rendered voices never weigh more than the voices.
  double strongest = 0.0;
  for (const auto& [value, seen] : ranked)
    strongest = std::max(strongest, seen->amplitude * seen->amplitude);
  std::vector<const Observation*> chosen;
  std::vector<double> chosenWeights;
  for (std::size_t i = 0; i < keep; ++i) {
    const double energy = ranked[i].second->amplitude * ranked[i].second->amplitude;
    chosen.push_back(ranked[i].second);
    double weight = rank_ == Ranking::strength ? energy
                    : i < formantPicks         ? energy + strongest
                                               : ranked[i].first * ranked[i].first;
    if (rank_ == Ranking::formants && i > 0)
      weight = std::min(weight, chosenWeights.back());
    chosenWeights.push_back(weight);
  }
  std::array<double, kSlotCount> weights{};

  AnalysedFrame result;
  result.index = frame.index;
  std::array<bool, kSlotCount> taken{};
  // Holders keep their slots.
  std::vector<std::size_t> newcomers;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const Observation* seen = chosen[i];
    const auto slot = std::find(holders_.begin(), holders_.end(), seen->track) - holders_.begin();
    if (slot < partials_) {
      result.slots[slot] = {seen->frequencyHz, seen->amplitude, seen->track};
      weights[slot] = chosenWeights[i];
      taken[slot] = true;
    } else {
      newcomers.push_back(i);
    }
  }
  // Newcomers (loudest first) take the lowest free slots, those of a track that is only
  // resting for a frame or two last.
  std::vector<int> freeSlots;
  for (int pass = 0; pass < 2; ++pass) {
    for (int slot = 0; slot < partials_; ++slot) {
      const bool reserved = holders_[slot] != 0 && livesLater(holders_[slot]);
      if (!taken[slot] && reserved == (pass == 1))
        freeSlots.push_back(slot);
    }
  }
  for (std::size_t i = 0; i < newcomers.size(); ++i) {
    const Observation* seen = chosen[newcomers[i]];
    result.slots[freeSlots[i]] = {seen->frequencyHz, seen->amplitude, seen->track};
    weights[freeSlots[i]] = chosenWeights[newcomers[i]];
  }

  fillRests(result.slots, weights);
  keepLowSlotsLoud(result.slots, weights);

  // Next frame's holders: this frame's partials, and the slots of tracks resting a frame or two.
  std::array<std::uint64_t, kSlotCount> holders{};
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const std::uint64_t previous = holders_[slot];
    const bool placed = std::any_of(result.slots.begin(), result.slots.end(),
                                    [&](const SlotPartial& p) { return p.track == previous; });
    if (result.slots[slot].track != 0)
      holders[slot] = result.slots[slot].track;
    else if (previous != 0 && !placed && livesLater(previous))
      holders[slot] = previous;
  }
  holders_ = holders;

  lastSlots_ = result.slots;
  result.peaks = std::move(frame.peaks);
  out.push_back(std::move(result));
  pending_.pop_front();
}

void PartialTracker::fillRests(SlotFrame& slots, std::array<double, kSlotCount>& weights) const {
  // A track resting for a frame or two keeps sounding in its slot, on the way from where it was
  // to where it comes back (geometric in frequency, linear in amplitude).
  for (int slot = 0; slot < partials_; ++slot) {
    const SlotPartial& last = lastSlots_[slot];
    if (slots[slot].track != 0 || last.track == 0 || holders_[slot] != last.track)
      continue;
    for (std::size_t f = 1; f < pending_.size(); ++f) {
      const auto seen =
          std::find_if(pending_[f].observations.begin(), pending_[f].observations.end(),
                       [&](const Observation& o) { return o.track == last.track && o.counted; });
      if (seen == pending_[f].observations.end())
        continue;
      const double share = 1.0 / static_cast<double>(f + 1);
      const double amplitude = last.amplitude + (seen->amplitude - last.amplitude) * share;
      slots[slot] = {last.frequencyHz * std::pow(seen->frequencyHz / last.frequencyHz, share),
                     amplitude, last.track};
      weights[slot] = amplitude * amplitude;
      break;
    }
  }
}

void PartialTracker::rankBySpread(
    std::vector<std::pair<double, const Observation*>>& ranked) const {
  // Greedily: the strongest left goes next, and every partial within half an octave of it
  // counts weaker from then on. Each weight is that of its turn, so they never rise.
  const auto keep = std::min(ranked.size(), static_cast<std::size_t>(partials_));
  for (std::size_t next = 0; next < keep; ++next) {
    const auto best =
        std::max_element(ranked.begin() + static_cast<std::ptrdiff_t>(next), ranked.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    std::iter_swap(ranked.begin() + static_cast<std::ptrdiff_t>(next), best);
    const double hz = ranked[next].second->frequencyHz;
    for (std::size_t i = next + 1; i < ranked.size(); ++i) {
      const double other = ranked[i].second->frequencyHz;
      if (std::max(other / hz, hz / other) < kSpreadZoneRatio)
        ranked[i].first *= kSpreadPenalty;
    }
  }
}

std::size_t PartialTracker::rankByFormants(
    std::vector<std::pair<double, const Observation*>>& ranked,
    std::span<const double> formants) const {
  // Each formant in turn, the lowest first, moves the strongest partial left within its reach to
  // the front, unless it is too weak to be heard beside the frame's strongest. Then every partial
  // left within half an octave of a pick counts weaker, as ranked by spread, so that the rest
  // fill the spectrum between the formants. Returns the number of picks.
  const auto keep = std::min(ranked.size(), static_cast<std::size_t>(partials_));
  double strongest = 0.0;
  for (const auto& [value, seen] : ranked)
    strongest = std::max(strongest, seen->amplitude);
  const double weakest = strongest * std::pow(10.0, -kFormantRangeDb / 20.0);
  std::size_t picks = 0;
  for (const double formant : formants) {
    if (picks >= keep)
      break;
    auto best = ranked.end();
    for (auto it = ranked.begin() + static_cast<std::ptrdiff_t>(picks); it != ranked.end(); ++it) {
      const double hz = it->second->frequencyHz;
      if (it->second->amplitude >= weakest &&
          std::max(hz / formant, formant / hz) < kFormantReachRatio &&
          (best == ranked.end() || it->first > best->first))
        best = it;
    }
    if (best != ranked.end())
      std::iter_swap(ranked.begin() + static_cast<std::ptrdiff_t>(picks++), best);
  }
  for (std::size_t pick = 0; pick < picks; ++pick) {
    const double hz = ranked[pick].second->frequencyHz;
    for (std::size_t i = picks; i < ranked.size(); ++i) {
      const double other = ranked[i].second->frequencyHz;
      if (std::max(other / hz, hz / other) < kSpreadZoneRatio)
        ranked[i].first *= kSpreadPenalty;
    }
  }
  return picks;
}

void PartialTracker::keepLowSlotsLoud(SlotFrame& slots,
                                      std::array<double, kSlotCount>& weights) const {
  // Each exchange moves a heavier partial below a lighter one, so this ends.
  for (bool exchanged = true; exchanged;) {
    exchanged = false;
    for (int voices = 4; voices <= static_cast<int>(kMaxRenderedVoices) && voices < partials_;
         ++voices) {
      std::array<double, kSlotCount> sorted = weights;
      double low = 0.0;
      for (int slot = 0; slot < voices; ++slot)
        low += weights[slot];
      std::sort(sorted.begin(), sorted.end(), std::greater<>());
      double strongest = 0.0;
      for (int i = 0; i < voices; ++i)
        strongest += sorted[i];
      if (low >= kLowSlotEnergyShare * strongest)
        continue;
      int quietLow = 0;
      for (int slot = 1; slot < voices; ++slot) {
        if (weights[slot] < weights[quietLow])
          quietLow = slot;
      }
      int loudHigh = voices;
      for (int slot = voices + 1; slot < partials_; ++slot) {
        if (weights[slot] > weights[loudHigh])
          loudHigh = slot;
      }
      if (weights[loudHigh] > weights[quietLow]) {
        std::swap(slots[quietLow], slots[loudHigh]);
        std::swap(weights[quietLow], weights[loudHigh]);
        exchanged = true;
      }
    }
  }
}

}  // namespace tessaline::audio
