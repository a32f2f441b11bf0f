#include "tracking/lane_search.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include "tracking/match_cost.h"

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define TESSALINE_LANE_SEARCH 1
#else
#define TESSALINE_LANE_SEARCH 0
#endif

namespace tessaline {

#if TESSALINE_LANE_SEARCH
namespace {

// Frame lane i holds the comparison of frames[i + 1] with frames[i]: eight lanes of 256 bits with
// AVX2, sixteen of 512 bits with AVX-512. The functions that handle these values take the lane
// count as a parameter and are inlined into an entry point compiled for its instruction set
// (searchLanes8, searchLanes16), which runs only where the processor has it; the rest of the
// program stays on the baseline instruction set.
template <int lanes>
struct LaneVectors;
template <>
struct LaneVectors<8> {
  using Ints = std::int32_t __attribute__((vector_size(32)));
  using HalfInts = std::int32_t __attribute__((vector_size(16)));
  using Doubles = double __attribute__((vector_size(32)));  // half the lanes
};
template <>
struct LaneVectors<16> {
  using Ints = std::int32_t __attribute__((vector_size(64)));
  using HalfInts = std::int32_t __attribute__((vector_size(32)));
  using Doubles = double __attribute__((vector_size(64)));
};
#define TESSALINE_ON_LANES __attribute__((always_inline)) inline
// They pass vectors by value: never across a call, as they are always inlined, so the warning
// that such calls would change the calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

// The lower or upper half of the lanes, and the two halves joined again.
template <typename Half, std::size_t offset, typename Full, std::size_t... index>
TESSALINE_ON_LANES Half halfOf(Full lanes, std::index_sequence<index...>) {
  return __builtin_shufflevector(lanes, lanes, (offset + index)...);
}
template <typename Full, typename Half, std::size_t... index>
TESSALINE_ON_LANES Full joined(Half low, Half high, std::index_sequence<index...>) {
  return __builtin_shufflevector(low, high, index...);
}

constexpr std::int32_t kSlotBits = 0xE;

// The costs, and the sums of the search, as keys: (cost << 4) | (slot << 1) | tie. The lowest
// key is the lowest cost and, among equal costs, the lowest slot, which is how the one-frame
// search reads its order off. The largest sum, eight of the largest terms, still fits.
static_assert(std::int64_t{8} * kMaxTerm * 16 < std::numeric_limits<std::int32_t>::max());

template <int lanes, int voices>
struct LaneFrames {
  using Vectors = LaneVectors<lanes>;
  typename Vectors::Doubles amplitudePlusOne[voices][2];  // the lower lanes, the upper ones
  typename Vectors::Ints silent[voices];                  // 1 for amplitude 0 (or below), else 0
  typename Vectors::Ints pitch[voices];
};

// The slots of frames[0 .. lanes] laid out slot by slot.
template <int lanes, int voices>
struct GatheredFrames {
  std::int32_t amplitudes[voices][lanes + 1];
  std::int32_t pitches[voices][lanes + 1];
};

template <int lanes, int voices>
TESSALINE_ON_LANES void gatherFrames(const AnalysisFrame* frames, const PitchMatrix::Row* pitches,
                                     GatheredFrames<lanes, voices>& into) {
  for (int f = 0; f <= lanes; ++f) {
    for (int s = 0; s < voices; ++s) {
      into.amplitudes[s][f] = frames[f].slots[static_cast<std::size_t>(s)].amplitude;
      into.pitches[s][f] = pitches[f][static_cast<std::size_t>(s)];
    }
  }
}

// One side of every lane: frames first .. first + lanes-1.
template <int lanes, int voices>
TESSALINE_ON_LANES void fillLaneFrames(const GatheredFrames<lanes, voices>& gathered, int first,
                                       LaneFrames<lanes, voices>& into) {
  using Vectors = LaneVectors<lanes>;
  using Ints = typename Vectors::Ints;
  using HalfInts = typename Vectors::HalfInts;
  using Doubles = typename Vectors::Doubles;
  constexpr auto half = std::make_index_sequence<lanes / 2>();
  for (int s = 0; s < voices; ++s) {
    Ints amplitude;
    std::memcpy(&amplitude, &gathered.amplitudes[s][first], sizeof amplitude);
    amplitude = amplitude < 0 ? 0 : amplitude;  // negative amplitudes count as silence
    into.silent[s] = (amplitude == 0) & 1;
    // Each amplitude plus one is exact as a double, even the largest.
    const auto low = halfOf<HalfInts, 0>(amplitude, half);
    const auto high = halfOf<HalfInts, lanes / 2>(amplitude, half);
    into.amplitudePlusOne[s][0] = __builtin_convertvector(low, Doubles) + 1.0;
    into.amplitudePlusOne[s][1] = __builtin_convertvector(high, Doubles) + 1.0;
    std::memcpy(&into.pitch[s], &gathered.pitches[s][first], sizeof into.pitch[s]);
  }
}

// Louder over softer, times 1000, capped at 10000, truncated: the same operations as for one
// pair, half the lanes at a time.
template <int lanes>
TESSALINE_ON_LANES typename LaneVectors<lanes>::HalfInts wholeRatios(
    typename LaneVectors<lanes>::Doubles previous, typename LaneVectors<lanes>::Doubles current) {
  using Doubles = typename LaneVectors<lanes>::Doubles;
  const Doubles louder = previous < current ? current : previous;
  const Doubles softer = current < previous ? current : previous;
  Doubles ratio = louder / softer;
  ratio = ratio * kRatioScale;
  const Doubles cap = Doubles{} + kMaxRatio;
  ratio = cap < ratio ? cap : ratio;
  return __builtin_convertvector(ratio, typename LaneVectors<lanes>::HalfInts);
}

template <int lanes, int voices>
TESSALINE_ON_LANES void costKeys(const LaneFrames<lanes, voices>& previous,
                                 const LaneFrames<lanes, voices>& current,
                                 typename LaneVectors<lanes>::Ints (&keys)[voices][voices]) {
  using Ints = typename LaneVectors<lanes>::Ints;
  for (int pos = 0; pos < voices; ++pos) {
    for (int slot = 0; slot < voices; ++slot) {
      const auto low =
          wholeRatios<lanes>(previous.amplitudePlusOne[pos][0], current.amplitudePlusOne[slot][0]);
      const auto high =
          wholeRatios<lanes>(previous.amplitudePlusOne[pos][1], current.amplitudePlusOne[slot][1]);
      const Ints ratio = joined<Ints>(low, high, std::make_index_sequence<lanes>());
      const Ints silentSides = previous.silent[pos] + current.silent[slot];
      Ints distance = current.pitch[slot] - previous.pitch[pos];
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
template <typename Ints, int voices, unsigned used, int slot>
TESSALINE_ON_LANES void offer(const Ints (&costs)[voices][voices], const Ints* key, Ints& best,
                              Ints& bestHighSlot) {
  if constexpr ((used >> slot & 1u) == 0) {
    const Ints candidate = costs[std::popcount(used)][slot] + (key[used | 1u << slot] & ~kSlotBits);
    best = candidate < best ? candidate : best;
    // With the slot bits inverted the minimum takes the highest slot among equal sums instead:
    // the two differ exactly when more than one slot keeps the sum at its lowest.
    const Ints inverted = candidate ^ kSlotBits;
    bestHighSlot = inverted < bestHighSlot ? inverted : bestHighSlot;
  }
}

template <typename Ints, int voices, unsigned used, int... slot>
TESSALINE_ON_LANES void fillKey(const Ints (&costs)[voices][voices], Ints* key,
                                std::integer_sequence<int, slot...>) {
  Ints best = Ints{} + std::numeric_limits<std::int32_t>::max();
  Ints bestHighSlot = best;
  (offer<Ints, voices, used, slot>(costs, key, best, bestHighSlot), ...);
  const Ints tied = ((best ^ bestHighSlot ^ kSlotBits) & kSlotBits) != 0;
  key[used] = best | (tied & 1);
}

template <typename Ints, int voices, unsigned... step>
TESSALINE_ON_LANES void fillKeys(const Ints (&costs)[voices][voices], Ints* key,
                                 std::integer_sequence<unsigned, step...>) {
  constexpr unsigned kFull = (1u << voices) - 1;
  key[kFull] = Ints{};
  (fillKey<Ints, voices, kFull - 1 - step>(costs, key, std::make_integer_sequence<int, voices>()),
   ...);
}

// first with kAmbiguousOrder; and when the only other cheapest order exchanges the slots of two
// positions, those positions with kSwapAlternative. The cheapest orders of a lane are the ways
// through the sets that keep the sum at its lowest. There are exactly two when first's way
// offers one other slot at one position only, and the way on from there is single (its key has
// no tie: a tie anywhere after a set shows on the way through the lowest slots, as the ways agree
// up to it).
template <typename Ints, int voices>
TESSALINE_ON_LANES std::uint32_t ambiguousOrder(const Ints (&costs)[voices][voices],
                                                const Ints* key, int lane, std::uint32_t first) {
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

// The orders of one group of lanes.
template <int lanes, int voices>
TESSALINE_ON_LANES void searchGroup(const GatheredFrames<lanes, voices>& gathered,
                                    std::uint32_t* orders) {
  using Ints = typename LaneVectors<lanes>::Ints;
  LaneFrames<lanes, voices> previous, current;
  fillLaneFrames<lanes, voices>(gathered, 0, previous);
  fillLaneFrames<lanes, voices>(gathered, 1, current);
  Ints costs[voices][voices];
  costKeys<lanes, voices>(previous, current, costs);
  Ints key[1u << voices];
  fillKeys<Ints, voices>(costs, key, std::make_integer_sequence<unsigned, (1u << voices) - 1>());
  for (int lane = 0; lane < lanes; ++lane) {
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
        (key[0][lane] & 1) != 0 ? ambiguousOrder<Ints, voices>(costs, key, lane, order) : order;
  }
}

template <int lanes, int voices>
TESSALINE_ON_LANES void searchLanes(const AnalysisFrame* frames, const PitchMatrix::Row* pitches,
                                    std::size_t groups, std::uint32_t* orders) {
  // Each group's slots are laid out while the group before it is searched: its vectors then read
  // them long after they were stored, where read at once they would wait for the stores to drain.
  GatheredFrames<lanes, voices> gathered[2];
  if (groups > 0)
    gatherFrames<lanes, voices>(frames, pitches, gathered[0]);
  for (std::size_t group = 0; group < groups; ++group) {
    const std::size_t first = group * lanes;
    if (group + 1 < groups)
      gatherFrames<lanes, voices>(frames + first + lanes, pitches + first + lanes,
                                  gathered[(group + 1) % 2]);
    searchGroup<lanes, voices>(gathered[group % 2], orders + first);
  }
}

// The entry points, one for each instruction set.
template <int voices>
__attribute__((target("avx2"))) void searchLanes8(const AnalysisFrame* frames,
                                                  const PitchMatrix::Row* pitches,
                                                  std::size_t groups, std::uint32_t* orders) {
  searchLanes<8, voices>(frames, pitches, groups, orders);
}
template <int voices>
__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))) void searchLanes16(
    const AnalysisFrame* frames, const PitchMatrix::Row* pitches, std::size_t groups,
    std::uint32_t* orders) {
  searchLanes<16, voices>(frames, pitches, groups, orders);
}

using LaneSearch = void (*)(const AnalysisFrame*, const PitchMatrix::Row*, std::size_t,
                            std::uint32_t*);

template <std::size_t... voices>
constexpr std::array<LaneSearch, sizeof...(voices)> laneSearches8(std::index_sequence<voices...>) {
  return {&searchLanes8<static_cast<int>(voices) + 2>...};
}
template <std::size_t... voices>
constexpr std::array<LaneSearch, sizeof...(voices)> laneSearches16(std::index_sequence<voices...>) {
  return {&searchLanes16<static_cast<int>(voices) + 2>...};
}
constexpr auto kLaneSearches8 = laneSearches8(std::make_index_sequence<kSlotsPerFrame - 1>());
constexpr auto kLaneSearches16 = laneSearches16(std::make_index_sequence<kSlotsPerFrame - 1>());

}  // namespace

std::size_t searchLaneCount() {
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
    return 16;
  return __builtin_cpu_supports("avx2") ? 8 : 0;
}

void searchFrameLanes(const AnalysisFrame* frames, const PitchMatrix::Row* pitches, int voices,
                      std::size_t lanes, std::size_t groups, std::uint32_t* orders) {
  const auto& searches = lanes == 16 ? kLaneSearches16 : kLaneSearches8;
  searches[static_cast<std::size_t>(voices - 2)](frames, pitches, groups, orders);
}

#else

std::size_t searchLaneCount() {
  return 0;
}

void searchFrameLanes(const AnalysisFrame*, const PitchMatrix::Row*, int, std::size_t, std::size_t,
                      std::uint32_t*) {}

#endif

}  // namespace tessaline
