#include "analysis/lane_search.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include "analysis/permutation_table.h"

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define TESSALINE_LANE_SEARCH 1
#else
#define TESSALINE_LANE_SEARCH 0
#endif

namespace tessaline {

#if TESSALINE_LANE_SEARCH
namespace {

// Frame lane i holds the comparison of frames[i + 1] with frames[i]. Every function that handles
// these 256-bit values is compiled for AVX2 and inlined into searchLanes, which runs only where
// the processor has AVX2; the rest of the program stays on the baseline instruction set.
using Lanes = std::int32_t __attribute__((vector_size(32)));
using HalfLanes = std::int32_t __attribute__((vector_size(16)));
using DoubleLanes = double __attribute__((vector_size(32)));
#define TESSALINE_ON_LANES __attribute__((target("avx2"), always_inline)) inline

constexpr int kLanes = static_cast<int>(kSearchLanes);
constexpr std::int32_t kSlotBits = 0xE;
constexpr double kMaxRatio = 10000.0;

// The costs, and the sums of the search, as keys: (cost << 4) | (slot << 1) | tie. The lowest
// key is the lowest cost and, among equal costs, the lowest slot, which is how the one-frame
// search reads its order off. The largest sum, eight terms of 11,150,000, still fits.
static_assert(std::int64_t{8} * 11'150'000 * 16 < std::numeric_limits<std::int32_t>::max());

template <int voices>
struct LaneFrames {
  DoubleLanes amplitudePlusOne[voices][2];  // lanes 0 .. 3, 4 .. 7
  Lanes silent[voices];                     // 1 for amplitude 0 (or below), else 0
  Lanes pitch[voices];
};

// One side of every lane from the slots laid out slot by slot: frames first .. first + 7.
template <int voices>
TESSALINE_ON_LANES void fillLaneFrames(const std::int32_t (&amplitudes)[voices][kLanes + 1],
                                       const std::int32_t (&pitches)[voices][kLanes + 1], int first,
                                       LaneFrames<voices>& into) {
  for (int s = 0; s < voices; ++s) {
    Lanes amplitude;
    std::memcpy(&amplitude, &amplitudes[s][first], sizeof amplitude);
    amplitude = amplitude < 0 ? 0 : amplitude;  // negative amplitudes count as silence
    into.silent[s] = (amplitude == 0) & 1;
    // Each amplitude plus one is exact as a double, even the largest.
    const HalfLanes low = __builtin_shufflevector(amplitude, amplitude, 0, 1, 2, 3);
    const HalfLanes high = __builtin_shufflevector(amplitude, amplitude, 4, 5, 6, 7);
    into.amplitudePlusOne[s][0] = __builtin_convertvector(low, DoubleLanes) + 1.0;
    into.amplitudePlusOne[s][1] = __builtin_convertvector(high, DoubleLanes) + 1.0;
    std::memcpy(&into.pitch[s], &pitches[s][first], sizeof into.pitch[s]);
  }
}

// The previous frame (frames[i]) and the current one (frames[i + 1]) of every lane i.
template <int voices>
TESSALINE_ON_LANES void loadLanes(const AnalysisFrame* frames, const PitchMatrix::Row* pitches,
                                  LaneFrames<voices>& previous, LaneFrames<voices>& current) {
  std::int32_t amplitudes[voices][kLanes + 1];
  std::int32_t wholePitches[voices][kLanes + 1];
  for (int f = 0; f <= kLanes; ++f) {
    for (int s = 0; s < voices; ++s) {
      amplitudes[s][f] = frames[f].slots[static_cast<std::size_t>(s)].amplitude;
      wholePitches[s][f] = pitches[f][static_cast<std::size_t>(s)];
    }
  }
  fillLaneFrames<voices>(amplitudes, wholePitches, 0, previous);
  fillLaneFrames<voices>(amplitudes, wholePitches, 1, current);
}

// Louder over softer, times 1000, capped at 10000, truncated: the same operations as for one
// pair, four lanes at a time.
TESSALINE_ON_LANES HalfLanes wholeRatios(DoubleLanes previous, DoubleLanes current) {
  const DoubleLanes louder = previous < current ? current : previous;
  const DoubleLanes softer = current < previous ? current : previous;
  DoubleLanes ratio = louder / softer;
  ratio = ratio * 1000.0;
  const DoubleLanes cap = DoubleLanes{} + kMaxRatio;
  ratio = cap < ratio ? cap : ratio;
  return __builtin_convertvector(ratio, HalfLanes);
}

template <int voices>
TESSALINE_ON_LANES void costKeys(const LaneFrames<voices>& previous,
                                 const LaneFrames<voices>& current, Lanes (&keys)[voices][voices]) {
  for (int pos = 0; pos < voices; ++pos) {
    for (int slot = 0; slot < voices; ++slot) {
      const HalfLanes low =
          wholeRatios(previous.amplitudePlusOne[pos][0], current.amplitudePlusOne[slot][0]);
      const HalfLanes high =
          wholeRatios(previous.amplitudePlusOne[pos][1], current.amplitudePlusOne[slot][1]);
      const Lanes ratio = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
      const Lanes silentSides = previous.silent[pos] + current.silent[slot];
      Lanes distance = current.pitch[slot] - previous.pitch[pos];
      distance = distance < 0 ? -distance : distance;
      distance = silentSides == 0 ? distance : 2 - silentSides;
      keys[pos][slot] = ((ratio * distance) << 4) | (slot << 1);
    }
  }
}

// key[used]: the cheapest way to fill positions popcount(used) .. voices-1 with the slots outside
// used, as a key whose slot is the one it puts first and whose tie bit is set when another slot
// there, or anywhere further along the way, costs as little. Every set's successors are larger
// numbers, so the sets are visited from the full one down, unrolled at compile time.
template <int voices, unsigned used, int slot>
TESSALINE_ON_LANES void offer(const Lanes (&costs)[voices][voices], const Lanes* key, Lanes& best,
                              Lanes& bestHighSlot) {
  if constexpr ((used >> slot & 1u) == 0) {
    const Lanes candidate =
        costs[std::popcount(used)][slot] + (key[used | 1u << slot] & ~kSlotBits);
    best = candidate < best ? candidate : best;
    // With the slot bits inverted the minimum takes the highest slot among equal sums instead:
    // the two differ exactly when more than one slot keeps the sum at its lowest.
    const Lanes inverted = candidate ^ kSlotBits;
    bestHighSlot = inverted < bestHighSlot ? inverted : bestHighSlot;
  }
}

template <int voices, unsigned used, int... slot>
TESSALINE_ON_LANES void fillKey(const Lanes (&costs)[voices][voices], Lanes* key,
                                std::integer_sequence<int, slot...>) {
  Lanes best = Lanes{} + std::numeric_limits<std::int32_t>::max();
  Lanes bestHighSlot = best;
  (offer<voices, used, slot>(costs, key, best, bestHighSlot), ...);
  const Lanes tied = ((best ^ bestHighSlot ^ kSlotBits) & kSlotBits) != 0;
  key[used] = best | (tied & 1);
}

template <int voices, unsigned... step>
TESSALINE_ON_LANES void fillKeys(const Lanes (&costs)[voices][voices], Lanes* key,
                                 std::integer_sequence<unsigned, step...>) {
  constexpr unsigned kFull = (1u << voices) - 1;
  key[kFull] = Lanes{};
  (fillKey<voices, kFull - 1 - step>(costs, key, std::make_integer_sequence<int, voices>()), ...);
}

// first with kAmbiguousOrder; and when the only other cheapest order exchanges the slots of two
// positions, those positions with kSwapAlternative. The cheapest orders of a lane are the ways
// through the sets that keep the sum at its lowest. There are exactly two when first's way
// offers one other slot at one position only, and the way on from there is single (its key has
// no tie: a tie anywhere after a set shows on the way through the lowest slots, as the ways agree
// up to it).
template <int voices>
__attribute__((target("avx2"))) std::uint32_t ambiguousOrder(const Lanes (&costs)[voices][voices],
                                                             const Lanes* key, int lane,
                                                             std::uint32_t first) {
  const std::uint32_t ambiguous = first | kAmbiguousOrder;
  int branch = -1;
  unsigned branchUsed = 0;
  int otherSlot = 0;
  unsigned used = 0;
  for (int pos = 0; pos < voices; ++pos) {
    const int taken = slotAt(first, pos);
    const std::int32_t sum = key[used][lane] >> 4;
    unsigned keeps = 0;  // without branches: which slots keep the sum varies from lane to lane
    for (int slot = 0; slot < voices; ++slot) {
      const std::int32_t through =
          (costs[pos][slot][lane] >> 4) + (key[used | 1u << slot][lane] >> 4);
      keeps |= static_cast<unsigned>(through == sum) << slot;
    }
    keeps &= ~(used | 1u << taken);
    if (keeps != 0) {
      if (branch >= 0 || (keeps & (keeps - 1)) != 0)
        return ambiguous;  // a third way
      branch = pos;
      branchUsed = used;
      otherSlot = std::countr_zero(keeps);
    }
    used |= 1u << taken;
  }
  if (branch < 0)
    return ambiguous;
  used = branchUsed | 1u << otherSlot;
  if ((key[used][lane] & 1) != 0)
    return ambiguous;  // more ways on from the other slot
  // The other order: first's slots up to the branch, the other slot, then the lowest way on.
  std::uint32_t other = first & ((1u << (3 * branch)) - 1);
  other |= static_cast<std::uint32_t>(otherSlot) << (3 * branch);
  for (int pos = branch + 1; pos < voices; ++pos) {
    const auto slot = static_cast<unsigned>(key[used][lane] & kSlotBits) >> 1;
    other |= slot << (3 * pos);
    used |= 1u << slot;
  }
  int later = -1;
  for (int pos = branch + 1; pos < voices; ++pos) {
    if (slotAt(first, pos) != slotAt(other, pos)) {
      if (later >= 0)
        return ambiguous;
      later = pos;
    }
  }
  return ambiguous | kSwapAlternative | static_cast<std::uint32_t>(branch) << kSwapFirstShift |
         static_cast<std::uint32_t>(later) << kSwapSecondShift;
}

template <int voices>
__attribute__((target("avx2"))) void searchLanes(const AnalysisFrame* frames,
                                                 const PitchMatrix::Row* pitches,
                                                 std::uint32_t* orders) {
  LaneFrames<voices> previous, current;
  loadLanes<voices>(frames, pitches, previous, current);
  Lanes costs[voices][voices];
  costKeys<voices>(previous, current, costs);
  Lanes key[1u << voices];
  fillKeys<voices>(costs, key, std::make_integer_sequence<unsigned, (1u << voices) - 1>());
  for (int lane = 0; lane < kLanes; ++lane) {
    std::uint32_t order = 0;
    unsigned used = 0;
    for (int pos = 0; pos < voices; ++pos) {
      const auto slot = static_cast<unsigned>(key[used][lane] & kSlotBits) >> 1;
      order |= slot << (3 * pos);
      used |= 1u << slot;
    }
    for (int pos = voices; pos < kSlotsPerFrame; ++pos)
      order |= static_cast<std::uint32_t>(pos) << (3 * pos);
    orders[lane] =
        (key[0][lane] & 1) != 0 ? ambiguousOrder<voices>(costs, key, lane, order) : order;
  }
}

using LaneSearch = void (*)(const AnalysisFrame*, const PitchMatrix::Row*, std::uint32_t*);

template <std::size_t... voices>
constexpr std::array<LaneSearch, sizeof...(voices)> laneSearches(std::index_sequence<voices...>) {
  return {&searchLanes<static_cast<int>(voices) + 2>...};
}
constexpr auto kLaneSearches = laneSearches(std::make_index_sequence<kSlotsPerFrame - 1>());

}  // namespace

bool laneSearchAvailable() {
  return __builtin_cpu_supports("avx2");
}

void searchFrameLanes(const AnalysisFrame* frames, const PitchMatrix::Row* pitches, int voices,
                      std::uint32_t* orders) {
  kLaneSearches[static_cast<std::size_t>(voices - 2)](frames, pitches, orders);
}

#else

bool laneSearchAvailable() {
  return false;
}

void searchFrameLanes(const AnalysisFrame*, const PitchMatrix::Row*, int, std::uint32_t*) {}

#endif

}  // namespace tessaline
