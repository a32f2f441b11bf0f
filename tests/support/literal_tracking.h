#pragma once

// Partial tracking done the plain way: every order of the slots, in lexicographic order, costed
// term by term, the first strictly cheapest kept. The reference that the fast tracking is checked
// and timed against; kept out of the library on purpose.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frames/frame_table.h"
#include "frames/pitch_matrix.h"
#include "tracking/match_cost.h"

namespace tessaline::testing {

// Every order of slots 0 .. voices-1 in lexicographic order, packed; slots from voices on stay.
inline std::vector<PackedOrder> literalOrders(int voices) {
  std::array<int, kSlotsPerFrame> slots{0, 1, 2, 3, 4, 5, 6, 7};
  std::vector<PackedOrder> orders;
  do {
    PackedOrder packed = 0;
    for (int i = 0; i < kSlotsPerFrame; ++i)
      packed |= static_cast<PackedOrder>(slots[static_cast<std::size_t>(i)]) << (3 * i);
    orders.push_back(packed);
  } while (std::next_permutation(slots.begin(), slots.begin() + voices));
  return orders;
}

// The entry of permutations (literalOrders(voices)) that the plain search picks for current after
// previous. Amplitudes must not be negative.
inline std::size_t literalBestEntry(const std::vector<PackedOrder>& permutations,
                                    const AnalysisFrame& previous,
                                    const PitchMatrix::Row& previousPitches,
                                    const AnalysisFrame& current,
                                    const PitchMatrix::Row& currentPitches, int voices) {
  std::int32_t best = 2147483647;
  std::size_t bestK = 0;
  for (std::size_t k = 0; k < permutations.size(); ++k) {
    const PackedOrder order = permutations[k];
    std::int32_t cost = 0;
    for (int pos = 0; pos < voices; ++pos) {
      const int slot = slotAt(order, pos);
      const std::int64_t aNew = std::int64_t{current.slots[slot].amplitude} + 1;
      const std::int64_t aOld = std::int64_t{previous.slots[pos].amplitude} + 1;
      double ratio = aNew > aOld ? static_cast<double>(aNew) / static_cast<double>(aOld)
                                 : static_cast<double>(aOld) / static_cast<double>(aNew);
      ratio = ratio * 1000.0;
      if (ratio > 10000.0)
        ratio = 10000.0;
      const auto wholeRatio = static_cast<std::int32_t>(ratio);
      std::int32_t distance = std::abs(currentPitches[slot] - previousPitches[pos]);
      if (aNew == 1 || aOld == 1)
        distance = 1;
      if (aNew == 1 && aOld == 1)
        distance = 0;
      cost += wholeRatio * distance;
    }
    if (cost < best) {
      best = cost;
      bestK = k;
    }
  }
  return bestK;
}

inline void literalTrackPartials(FrameTable table, int voices, PitchMatrix& pitches) {
  const std::vector<PackedOrder> permutations = literalOrders(voices);
  for (std::int32_t l = 1; l < table.frameCount; ++l) {
    AnalysisFrame& frame = table.frames[l];
    PitchMatrix::Row& row = pitches[static_cast<std::size_t>(l)];
    const PackedOrder order = permutations[literalBestEntry(
        permutations, table.frames[l - 1], pitches[static_cast<std::size_t>(l - 1)], frame, row,
        voices)];
    const AnalysisFrame before = frame;
    const PitchMatrix::Row pitchesBefore = row;
    for (int pos = 0; pos < voices; ++pos) {
      frame.slots[pos] = before.slots[slotAt(order, pos)];
      row[pos] = pitchesBefore[slotAt(order, pos)];
    }
  }
}

}  // namespace tessaline::testing
