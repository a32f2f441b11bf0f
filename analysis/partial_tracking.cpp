#include "analysis/partial_tracking.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>

namespace tessaline {
namespace {

constexpr std::int32_t kMaxRatio = 10000;
constexpr std::int32_t kMaxTerm = kMaxRatio * (kHighestWholePitch - kLowestWholePitch);
// Costs are summed in 32 bits: even eight of the largest terms leave room.
static_assert(std::int64_t{kMaxTerm} * kSlotsPerFrame < std::numeric_limits<std::int32_t>::max());

// amplitude + 1, formed in 64 bits so that the largest amplitude has room for the 1.
std::int64_t amplitudePlusOne(std::int32_t amplitude) {
  return std::int64_t{std::max(amplitude, 0)} + 1;
}

using Costs = std::array<std::array<std::int32_t, kSlotsPerFrame>, kSlotsPerFrame>;

// The cheapest way to fill positions popcount(used) .. voices-1 with the slots outside the mask
// used is found for every mask from the full one down (each mask's successors are larger numbers),
// then the order is read off front to back taking, at each position, the lowest slot that still
// leads to the cheapest total. That is the lexicographically first of the cheapest orders, found
// with voices * 2^(voices-1) additions instead of voices * voices! terms.
SlotOrder cheapestOrder(const Costs& costs, int voices) {
  const unsigned full = (1u << voices) - 1;
  std::array<std::int32_t, 1u << kSlotsPerFrame> rest;
  rest[full] = 0;
  for (unsigned used = full; used-- > 0;) {
    const auto& row = costs[static_cast<std::size_t>(std::popcount(used))];
    std::int32_t best = std::numeric_limits<std::int32_t>::max();
    for (unsigned free = full & ~used; free != 0; free &= free - 1) {
      const int slot = std::countr_zero(free);
      best = std::min(best, row[slot] + rest[used | 1u << slot]);
    }
    rest[used] = best;
  }
  SlotOrder order{0, 1, 2, 3, 4, 5, 6, 7};
  unsigned used = 0;
  for (int pos = 0; pos < voices; ++pos) {
    for (unsigned free = full & ~used; free != 0; free &= free - 1) {
      const int slot = std::countr_zero(free);
      if (costs[pos][slot] + rest[used | 1u << slot] == rest[used]) {
        order[pos] = slot;
        used |= 1u << slot;
        break;
      }
    }
  }
  return order;
}

}  // namespace

std::int32_t matchTerm(PartialEntry previous, std::int32_t previousPitch, PartialEntry current,
                       std::int32_t currentPitch) {
  const std::int64_t aOld = amplitudePlusOne(previous.amplitude);
  const std::int64_t aNew = amplitudePlusOne(current.amplitude);
  if (aOld == 1 && aNew == 1)
    return 0;
  double ratio = aNew > aOld ? static_cast<double>(aNew) / static_cast<double>(aOld)
                             : static_cast<double>(aOld) / static_cast<double>(aNew);
  ratio *= 1000.0;
  if (ratio > kMaxRatio)
    ratio = kMaxRatio;
  const std::int32_t distance = aOld == 1 || aNew == 1 ? 1 : std::abs(currentPitch - previousPitch);
  return static_cast<std::int32_t>(ratio) * distance;
}

SlotOrder closestOrder(const AnalysisFrame& previous, const PitchMatrix::Row& previousPitches,
                       const AnalysisFrame& current, const PitchMatrix::Row& currentPitches,
                       int voices) {
  voices = std::clamp(voices, 0, kSlotsPerFrame);
  Costs costs;
  for (int pos = 0; pos < voices; ++pos) {
    for (int slot = 0; slot < voices; ++slot) {
      costs[pos][slot] = matchTerm(previous.slots[pos], previousPitches[pos], current.slots[slot],
                                   currentPitches[slot]);
    }
  }
  return cheapestOrder(costs, voices);
}

void trackPartials(FrameTable table, int voices, PitchMatrix& pitches,
                   PermutationTable& permutations) {
  voices = std::clamp(voices, 0, kSlotsPerFrame);
  permutations.fill(voices);
  const auto frames =
      std::min(static_cast<std::size_t>(std::max(table.frameCount, 0)), pitches.rowCount());
  for (std::size_t f = 1; f < frames; ++f) {
    AnalysisFrame& frame = table.frames[f];
    PitchMatrix::Row& row = pitches[f];
    const SlotOrder order = closestOrder(table.frames[f - 1], pitches[f - 1], frame, row, voices);
    const AnalysisFrame before = frame;
    const PitchMatrix::Row pitchesBefore = row;
    for (int pos = 0; pos < voices; ++pos) {
      frame.slots[pos] = before.slots[order[pos]];
      row[pos] = pitchesBefore[order[pos]];
    }
  }
}

}  // namespace tessaline
