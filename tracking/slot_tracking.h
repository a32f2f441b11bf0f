#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

#include "frames/frame_table.h"
#include "frames/pitch_matrix.h"
#include "frames/slot_matrix.h"
#include "parallel/helper_thread.h"
#include "tracking/lane_search.h"

namespace tessaline {

// A re-ordering of one frame's slots: order[pos] is the slot that moves to position pos.
using SlotOrder = std::array<int, kSlotsPerFrame>;

// Cost of continuing a partial of the previous frame (amplitude and whole pitch) with one of the
// current frame: the amplitude ratio (louder + 1 over softer + 1, times 1000, capped at 10000,
// truncated) times the pitch distance in thirds, where a silent side makes the distance 1 and two
// silent sides make it 0. Negative amplitudes count as silence. Never more than 11,150,000.
std::int32_t matchTerm(PartialEntry previous, std::int32_t previousPitch, PartialEntry current,
                       std::int32_t currentPitch);

// The order of slots 0 .. voices-1 (0 .. 8) of current whose summed matchTerm against the same
// positions of previous is lowest; among equal sums the lexicographically first order, so the
// identity stays unless another order is strictly cheaper. Slots voices .. 7 keep their place.
SlotOrder closestOrder(const AnalysisFrame& previous, const PitchMatrix::Row& previousPitches,
                       const AnalysisFrame& current, const PitchMatrix::Row& currentPitches,
                       int voices);

// Frames per share of tracking's work between the two threads.
inline constexpr std::size_t kTrackingChunk = 512;

// What trackPartials works in, kept from one conversion to the next: every frame's order, packed
// (PackedOrder), and which chunks of frames the first search has been through.
struct TrackingScratch {
  SlotTable<std::uint32_t, 1> orders;
  // How many frames the first search takes at a time on vector lanes: as many as the processor
  // can, 0 for one at a time (tests try each kind the processor has).
  std::size_t searchLanes = searchLaneCount();

  // A flag for each of chunks chunks, every one false.
  std::atomic<bool>* searchedChunks(std::size_t chunks);

 private:
  std::unique_ptr<std::atomic<bool>[]> searched_;
  std::size_t searchedCapacity_ = 0;
};

// Re-orders slots 0 .. voices-1 of frames 1 .. frameCount-1 to their closestOrder after the
// previous frame as already re-ordered, moving each slot's amplitude, frequency and pitches entry
// together, on the helper's threads and in the caller's scratch. pitches comes from
// buildPitchMatrix for this table and with at least voices channels.
void trackPartials(FrameTable table, int voices, PitchMatrix& pitches, TrackingScratch& scratch,
                   parallel::HelperThread& helper);

}  // namespace tessaline
