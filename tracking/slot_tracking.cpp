#include "tracking/slot_tracking.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <limits>
#include <utility>

#include "parallel/wait.h"
#include "tracking/match_cost.h"

namespace tessaline {
namespace {

// Costs are summed in 32 bits: even eight of the largest terms leave room.
static_assert(std::int64_t{kMaxTerm} * kSlotsPerFrame < std::numeric_limits<std::int32_t>::max());

// One slot as the cost sees it. amplitude + 1 is formed in 64 bits, so that the largest amplitude
// has room for the 1, and is exact as a double; negative amplitudes count as silence.
struct Voice {
  double amplitudePlusOne;
  std::int32_t pitch;
  std::int32_t silent;  // 1 for amplitude 0, else 0
};

Voice voiceOf(PartialEntry entry, std::int32_t pitch) {
  const std::int32_t amplitude = std::max(entry.amplitude, 0);
  return {static_cast<double>(std::int64_t{amplitude} + 1), pitch, amplitude == 0 ? 1 : 0};
}

// The amplitude ratio of two slots (louder over softer, times 1000, capped at 10000).
double ratioOf(double previousAmplitudePlusOne, double currentAmplitudePlusOne) {
  const double louder = std::max(previousAmplitudePlusOne, currentAmplitudePlusOne);
  const double softer = std::min(previousAmplitudePlusOne, currentAmplitudePlusOne);
  double ratio = louder / softer;
  ratio = ratio * kRatioScale;
  return std::min(ratio, kMaxRatio);
}

std::int32_t termOf(double ratio, Voice previous, Voice current) {
  const std::int32_t silentSides = previous.silent + current.silent;
  const std::int32_t distance =
      silentSides == 0 ? std::abs(current.pitch - previous.pitch) : 2 - silentSides;
  return static_cast<std::int32_t>(ratio) * distance;
}

std::int32_t termOf(Voice previous, Voice current) {
  return termOf(ratioOf(previous.amplitudePlusOne, current.amplitudePlusOne), previous, current);
}

template <int voices>
using Costs = std::array<std::array<std::int32_t, voices>, voices>;

// rest[used] is the cheapest way to fill positions popcount(used) .. voices-1 with the slots
// outside the set used. Every set's successors are larger numbers, so the sets are visited from
// the full one down; the visit is unrolled at compile time, leaving only additions and minima.
template <int voices, unsigned used, int... slot>
void fillRest(std::int32_t* rest, const Costs<voices>& costs, std::integer_sequence<int, slot...>) {
  constexpr auto position = static_cast<std::size_t>(std::popcount(used));
  std::int32_t best = std::numeric_limits<std::int32_t>::max();
  ((best = (used >> slot & 1u) != 0
               ? best
               : std::min(best, costs[position][slot] + rest[used | 1u << slot])),
   ...);
  rest[used] = best;
}

template <int voices, unsigned... step>
void fillAllRest(std::int32_t* rest, const Costs<voices>& costs,
                 std::integer_sequence<unsigned, step...>) {
  constexpr unsigned kFull = (1u << voices) - 1;
  rest[kFull] = 0;
  (fillRest<voices, kFull - 1 - step>(rest, costs, std::make_integer_sequence<int, voices>()), ...);
}

// The order is read off front to back taking, at each position, the lowest slot that still leads
// to the cheapest total: that is the lexicographically first of the cheapest orders, found with
// voices * 2^(voices-1) additions instead of voices * voices! terms.
template <int voices>
SlotOrder cheapestOrder(const Costs<voices>& costs, bool& onlyCheapest) {
  std::array<std::int32_t, 1u << voices> rest;
  fillAllRest<voices>(rest.data(), costs,
                      std::make_integer_sequence<unsigned, (1u << voices) - 1>());
  SlotOrder order{0, 1, 2, 3, 4, 5, 6, 7};
  unsigned used = 0;
  unsigned ties = 0;  // a position where more than one slot keeps the total at its lowest
  for (int pos = 0; pos < voices; ++pos) {
    unsigned cheapest = 0;  // the free slots that keep the total at its lowest
    for (int slot = 0; slot < voices; ++slot) {
      const bool keeps = costs[pos][slot] + rest[used | 1u << slot] == rest[used];
      cheapest |= static_cast<unsigned>(keeps) << slot;
    }
    cheapest &= ~used;
    // Every cheapest order passes through one of these slots here: with one, all agree so far.
    ties |= cheapest & (cheapest - 1);
    order[pos] = std::countr_zero(cheapest);
    used |= cheapest & (0u - cheapest);
  }
  onlyCheapest = ties == 0;
  return order;
}

template <int voices>
SlotOrder closestOrderOf(const AnalysisFrame& previous, const PitchMatrix::Row& previousPitches,
                         const AnalysisFrame& current, const PitchMatrix::Row& currentPitches,
                         bool& onlyCheapest) {
  std::array<Voice, voices> before, now;
  for (int s = 0; s < voices; ++s) {
    before[s] = voiceOf(previous.slots[s], previousPitches[s]);
    now[s] = voiceOf(current.slots[s], currentPitches[s]);
  }
  // The ratios first, from plain arrays of doubles: a loop the compiler runs on two lanes.
  std::array<double, voices> nowAmplitudes;
  for (int s = 0; s < voices; ++s)
    nowAmplitudes[s] = now[s].amplitudePlusOne;
  std::array<std::array<double, voices>, voices> ratios;
  for (int pos = 0; pos < voices; ++pos) {
    for (int slot = 0; slot < voices; ++slot)
      ratios[pos][slot] = ratioOf(before[pos].amplitudePlusOne, nowAmplitudes[slot]);
  }
  Costs<voices> costs;
  for (int pos = 0; pos < voices; ++pos) {
    for (int slot = 0; slot < voices; ++slot) {
      costs[pos][slot] = termOf(ratios[pos][slot], before[pos], now[slot]);
    }
  }
  return cheapestOrder<voices>(costs, onlyCheapest);
}

template <int voices>
SlotOrder closestOrderOf(const AnalysisFrame& previous, const PitchMatrix::Row& previousPitches,
                         const AnalysisFrame& current, const PitchMatrix::Row& currentPitches) {
  bool onlyCheapest = false;
  return closestOrderOf<voices>(previous, previousPitches, current, currentPitches, onlyCheapest);
}

std::uint32_t packed(const SlotOrder& order) {
  std::uint32_t bits = 0;
  for (int pos = 0; pos < kSlotsPerFrame; ++pos)
    bits |= static_cast<std::uint32_t>(order[pos]) << (3 * pos);
  return bits;
}

// Tracking of a table in three passes over chunks of frames, on both cores at once.
//
// 1. Each frame's cheapest order after the previous frame as it was read. The orders of the
//    previous frame only re-label its positions: when the cheapest order is the only one, it pairs
//    the same slots of the two frames whatever order the previous frame ends up in, so it can be
//    found before that order is known.
// 2. Frame after frame: each order as the literal search would choose it after the previous
//    frame's order, by composing the two when the pairing is the only cheapest one, else by a
//    search over the previous frame in its order (as it was read).
// 3. The slots move.
//
// Both threads take pass 1 chunks in turn; between its chunks the caller chains every chunk
// that is ready, so pass 2 runs beside pass 1 rather than after it. Once pass 1 has no chunk
// left, the helper moves the chunks that pass 2 has left behind, and the caller joins it when
// pass 2 is done. A chunk's frames move only once pass 2 is past the frame after them, as both
// earlier passes read each frame as it was read. The caller waits only for chunks the helper
// has taken (parallel/wait.h), so without a helper thread it does every chunk itself.
template <int voices>
class ChunkedTracker {
 public:
  ChunkedTracker(FrameTable table, std::size_t frames, PitchMatrix& pitches,
                 TrackingScratch& scratch)
      : table_(table),
        frames_(frames),
        chunks_((frames - 1 + kTrackingChunk - 1) / kTrackingChunk),
        pitches_(pitches),
        orders_(scratch.orders),
        searched_(scratch.searchedChunks(chunks_)),
        lanes_(voices >= 2 ? scratch.searchLanes : 0) {
    orders_.resizeForOverwrite(frames);
  }

  void helperPart() {
    while (searchNextChunk()) {
    }
    while (moveNextChunk()) {
    }
  }

  void callerPart() {
    while (searchNextChunk())
      chainReadyChunks(false);
    chainReadyChunks(true);
    while (moveNextChunk()) {
    }
  }

 private:
  // Frames 1 .. frames-1 in chunks: chunk c holds frames 1 + c * kTrackingChunk onwards.
  std::size_t firstFrame(std::size_t chunk) const { return 1 + chunk * kTrackingChunk; }
  std::size_t endFrame(std::size_t chunk) const {
    return std::min(firstFrame(chunk) + kTrackingChunk, frames_);
  }

  bool searchNextChunk() {
    const std::size_t chunk = nextSearch_.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= chunks_)
      return false;
    std::size_t f = firstFrame(chunk);
    if (lanes_ != 0) {
      const std::size_t groups = (endFrame(chunk) - f) / lanes_;
      searchFrameLanes(&table_.frames[f - 1], &pitches_[f - 1], voices, lanes_, groups,
                       &orders_[f][0]);
      f += groups * lanes_;
    }
    for (; f < endFrame(chunk); ++f) {
      bool only = false;
      const SlotOrder order = closestOrderOf<voices>(table_.frames[f - 1], pitches_[f - 1],
                                                     table_.frames[f], pitches_[f], only);
      orders_[f][0] = packed(order) | (only ? 0u : kAmbiguousOrder);
    }
    parallel::publish(searched_[chunk], true);
    return true;
  }

  // Pass 2 over the chunks whose pass 1 has ended; with untilEnd, waiting for the others.
  void chainReadyChunks(bool untilEnd) {
    while (chained_ < chunks_) {
      const std::atomic<bool>& searched = searched_[chained_];
      if (!untilEnd && !searched.load(std::memory_order_acquire))
        return;
      parallel::awaitUntil(searched, [](bool done) { return done; });
      for (std::size_t f = firstFrame(chained_); f < endFrame(chained_); ++f)
        chainFrame(f);
      ++chained_;
      parallel::publish(chainedFrames_, endFrame(chained_ - 1));
    }
  }

  // Orders stay packed here, in registers: this pass is the one part of tracking that runs frame
  // after frame, each frame waiting for the one before.
  void chainFrame(std::size_t f) {
    const std::uint32_t found = orders_[f][0];
    std::uint32_t order = 0;
    if ((found & (kAmbiguousOrder | kSwapAlternative)) != kAmbiguousOrder) {
      order = composed(found, previous_);
      if ((found & kSwapAlternative) != 0)
        order = withSwapAlternative(found, order);
    } else {
      AnalysisFrame before{};
      PitchMatrix::Row pitchesBefore{};
      for (int pos = 0; pos < voices; ++pos) {
        before.slots[pos] = table_.frames[f - 1].slots[slotAt(previous_, pos)];
        pitchesBefore[pos] = pitches_[f - 1][slotAt(previous_, pos)];
      }
      order = packed(closestOrderOf<voices>(before, pitchesBefore, table_.frames[f], pitches_[f]));
    }
    orders_[f][0] = order;
    previous_ = order;
  }

  // The order that takes, at each position, the slot that found takes at the slot previous put
  // there: found re-labelled by the previous frame's order. Positions from voices on keep theirs.
  static std::uint32_t composed(std::uint32_t found, std::uint32_t previous) {
    std::uint32_t order = kIdentity & ~kVoiceBits;
    for (int pos = 0; pos < voices; ++pos)
      order |= static_cast<std::uint32_t>(slotAt(found, slotAt(previous, pos))) << (3 * pos);
    return order;
  }

  // The two cheapest orders differ only in the slots of two positions of the previous frame as it
  // was read; after that frame's order, whichever puts the lower slot at the earlier of the two
  // comes first. order holds the first of them, as the previous frame's order re-labels it.
  std::uint32_t withSwapAlternative(std::uint32_t found, std::uint32_t order) const {
    const int first = static_cast<int>(found >> kSwapFirstShift & 7u);
    const int second = static_cast<int>(found >> kSwapSecondShift & 7u);
    int at[2] = {-1, -1};
    for (int pos = 0; pos < voices; ++pos) {
      const int slot = slotAt(previous_, pos);
      at[0] = slot == first ? pos : at[0];
      at[1] = slot == second ? pos : at[1];
    }
    const int earlier = std::min(at[0], at[1]);
    const int later = std::max(at[0], at[1]);
    const int atEarlier = slotAt(order, earlier);
    const int atLater = slotAt(order, later);
    if (atLater >= atEarlier)
      return order;
    order &= ~(7u << (3 * earlier) | 7u << (3 * later));
    return order | static_cast<std::uint32_t>(atLater) << (3 * earlier) |
           static_cast<std::uint32_t>(atEarlier) << (3 * later);
  }

  bool moveNextChunk() {
    const std::size_t chunk = nextMove_.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= chunks_)
      return false;
    const std::size_t end = endFrame(chunk);
    parallel::awaitUntil(chainedFrames_, [this, end](std::size_t chained) {
      return chained > end || chained == frames_;
    });
    for (std::size_t f = firstFrame(chunk); f < end; ++f) {
      AnalysisFrame& frame = table_.frames[f];
      PitchMatrix::Row& row = pitches_[f];
      const AnalysisFrame before = frame;
      const PitchMatrix::Row pitchesBefore = row;
      for (int pos = 0; pos < voices; ++pos) {
        frame.slots[pos] = before.slots[slotAt(orders_[f][0], pos)];
        row[pos] = pitchesBefore[slotAt(orders_[f][0], pos)];
      }
    }
    return true;
  }

  FrameTable table_;
  std::size_t frames_;
  std::size_t chunks_;
  PitchMatrix& pitches_;
  SlotTable<std::uint32_t, 1>& orders_;
  std::atomic<bool>* searched_;  // pass 1 has ended in the chunk
  std::size_t lanes_;            // frames pass 1 searches at a time, 0 for one at a time
  std::atomic<std::size_t> nextSearch_{0};
  std::atomic<std::size_t> nextMove_{0};
  std::atomic<std::size_t> chainedFrames_{1};  // pass 2 has ended below this frame
  std::size_t chained_ = 0;                    // chunks through pass 2: the caller's alone
  static constexpr std::uint32_t kIdentity = 0b111'110'101'100'011'010'001'000;
  static constexpr std::uint32_t kVoiceBits = (1u << (3 * voices)) - 1;
  std::uint32_t previous_ = kIdentity;  // the previous frame's order, packed
};

template <int voices>
void trackTable(FrameTable table, std::size_t frames, PitchMatrix& pitches,
                TrackingScratch& scratch, parallel::HelperThread& helper) {
  ChunkedTracker<voices> tracker(table, frames, pitches, scratch);
  helper.forkJoin([&tracker] { tracker.helperPart(); }, [&tracker] { tracker.callerPart(); });
}

using ClosestOrderFunction = SlotOrder (*)(const AnalysisFrame&, const PitchMatrix::Row&,
                                           const AnalysisFrame&, const PitchMatrix::Row&);
using TrackTableFunction = void (*)(FrameTable, std::size_t, PitchMatrix&, TrackingScratch&,
                                    parallel::HelperThread&);

// One search and one tracker unrolled for each voice count.
template <std::size_t... voices>
constexpr std::array<ClosestOrderFunction, sizeof...(voices)> searches(
    std::index_sequence<voices...>) {
  return {&closestOrderOf<static_cast<int>(voices)>...};
}
template <std::size_t... voices>
constexpr std::array<TrackTableFunction, sizeof...(voices)> trackers(
    std::index_sequence<voices...>) {
  return {&trackTable<static_cast<int>(voices)>...};
}
constexpr auto kSearches = searches(std::make_index_sequence<kSlotsPerFrame + 1>());
constexpr auto kTrackers = trackers(std::make_index_sequence<kSlotsPerFrame + 1>());

}  // namespace

std::int32_t matchTerm(PartialEntry previous, std::int32_t previousPitch, PartialEntry current,
                       std::int32_t currentPitch) {
  return termOf(voiceOf(previous, previousPitch), voiceOf(current, currentPitch));
}

SlotOrder closestOrder(const AnalysisFrame& previous, const PitchMatrix::Row& previousPitches,
                       const AnalysisFrame& current, const PitchMatrix::Row& currentPitches,
                       int voices) {
  return kSearches[static_cast<std::size_t>(std::clamp(voices, 0, kSlotsPerFrame))](
      previous, previousPitches, current, currentPitches);
}

void trackPartials(FrameTable table, int voices, PitchMatrix& pitches, TrackingScratch& scratch,
                   parallel::HelperThread& helper) {
  voices = std::clamp(voices, 0, kSlotsPerFrame);
  const auto frames =
      std::min(static_cast<std::size_t>(std::max(table.frameCount, 0)), pitches.rowCount());
  if (frames > 1)
    kTrackers[static_cast<std::size_t>(voices)](table, frames, pitches, scratch, helper);
}

std::atomic<bool>* TrackingScratch::searchedChunks(std::size_t chunks) {
  if (chunks > searchedCapacity_) {
    searched_ = std::make_unique<std::atomic<bool>[]>(chunks);
    searchedCapacity_ = chunks;
  }
  for (std::size_t c = 0; c < chunks; ++c)
    searched_[c].store(false, std::memory_order_relaxed);
  return searched_.get();
}

}  // namespace tessaline
