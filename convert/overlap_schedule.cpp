#include "convert/overlap_schedule.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

#include "convert/conversion.h"
#include "frames/normalise.h"
#include "parallel/wait.h"

namespace tessaline {
namespace {

// Sizes the large tables before the file is read: sized on the helper beside the read, they made
// conversions slower. Best effort: a table that cannot be had now is asked for again, and
// reported, by its stage.
void sizeTables(ConversionWorkspace& workspace, const ConversionSettings& settings,
                std::int32_t frames) noexcept {
  const auto rows = static_cast<std::size_t>(std::max(frames, 0));
  try {
    workspace.pitches.resizeForOverwrite(rows);
    if (settings.pitchSort)
      workspace.tracking.orders.resizeForOverwrite(rows);
    workspace.noteStarts.resizeForOverwrite(rows);
  } catch (const std::bad_alloc&) {
  }
}

// Brings the pages of the tables in, so that the stages find them ready: fresh pages cost about as
// much as reading the file.
void readyTables(ConversionWorkspace& workspace, const ConversionSettings& settings,
                 std::int32_t frames) noexcept {
  workspace.pitches.prefault();
  if (settings.pitchSort)
    workspace.tracking.orders.prefault();
  workspace.noteStarts.prefault();
  try {
    workspace.occupancy.reset(occupancyRowsFor(frames), 0, 0);
    if (frames >= kFramesWorthKeepingLogs)
      workspace.logs.prepare();
  } catch (const std::bad_alloc&) {
  }
}

// The frames of a file as they arrive from the read on the caller, for the helper to work on beside
// it: how many have arrived, and kEnded once no more will (also when the read failed).
class ArrivingFrames {
 public:
  static constexpr std::uint64_t kEnded = std::uint64_t{1} << 32;

  // On the reading thread: a part has arrived, right after the parts before it.
  void arrived(FrameTable part) {
    if (count_ == 0)
      first_ = part.frames;
    count_ += part.frameCount;
    parallel::publish(state_, std::uint64_t{static_cast<std::uint32_t>(count_)});
  }
  void ended() { parallel::publish(state_, kEnded | static_cast<std::uint32_t>(count_)); }

  // On the helper: waits until at least frames frames have arrived or the read has ended; the
  // frames arrived so far, the first of them at table.frames, and whether the read has ended.
  FrameTable await(std::int32_t frames, bool& hasEnded) const {
    const std::uint64_t state = parallel::awaitUntil(state_, [frames](std::uint64_t s) {
      return (s & kEnded) != 0 || static_cast<std::int32_t>(s & 0xFFFF'FFFFu) >= frames;
    });
    hasEnded = (state & kEnded) != 0;
    const auto count = static_cast<std::int32_t>(state & 0xFFFF'FFFFu);
    return {count == 0 ? nullptr : first_, count};
  }

 private:
  std::atomic<std::uint64_t> state_{0};
  std::int32_t count_ = 0;          // the reading thread's own
  AnalysisFrame* first_ = nullptr;  // published by state_
};

// Fills pitch rows of the frames that have arrived, until the read ends; returns how many rows
// from the first are filled. The pitch rows read frequencies only, so they need not wait for the
// loudest amplitude of the whole file as normalisation does.
std::int32_t fillPitchRowsAsFramesArrive(ConversionWorkspace& workspace,
                                         const ConversionSettings& settings,
                                         const ArrivingFrames& arriving, std::int32_t frames) {
  constexpr std::int32_t kRowsPerStep = 1024;
  if (workspace.pitches.rowCount() < static_cast<std::size_t>(std::max(frames, 0)))
    return 0;  // the matrix could not be had before the read: normalisation asks for it again
  std::int32_t filled = 0;
  for (bool ended = false; !ended;) {
    const FrameTable sofar = arriving.await(filled + kRowsPerStep, ended);
    if (sofar.frameCount - filled < kRowsPerStep)
      break;  // the read has ended: normalisation fills the rest
    fillPitchRows(sofar, settings.voices, workspace.pitches, filled, filled + kRowsPerStep,
                  workspace.logs);
    filled += kRowsPerStep;
  }
  return filled;
}

// A table's block, once the table is done with, becomes a track image's room: its pages are in
// memory already, where fresh ones would cost a fault each. A block larger than a track's usual
// room goes back instead, which keeps the peak of the largest files down.
void makeTrackRoom(platform::LargeBlock block, SmfImage& image) {
  if (block.capacity <= kMostReservedTrackBytes)
    image.adopt(std::move(block));
}

}  // namespace

ReadAlongside OverlapSchedule::besideRead(ConversionWorkspace& workspace,
                                          const ConversionSettings& settings,
                                          FoundDuringRead& found) const {
  if (!on_)
    return {};
  return [&workspace, &settings, &found](std::int32_t frames, const ReadFrames& read) {
    sizeTables(workspace, settings, frames);
    ArrivingFrames arriving;
    workspace.helper.forkJoin(
        [&] {
          readyTables(workspace, settings, frames);
          found.pitchRowsFilled =
              fillPitchRowsAsFramesArrive(workspace, settings, arriving, frames);
        },
        [&] {
          struct EndOfRead {
            ArrivingFrames& arriving;
            ~EndOfRead() { arriving.ended(); }  // also when the read throws
          } endOfRead{arriving};
          found.maxAmplitude = 1;
          read([&](FrameTable part) {
            found.maxAmplitude =
                std::max(found.maxAmplitude, loudestAmplitude(part, 0, part.frameCount));
            arriving.arrived(part);
          });
        });
  };
}

void OverlapSchedule::afterSegmentation(ConversionWorkspace& workspace) const {
  if (!on_)
    return;
  makeTrackRoom(workspace.pitches.releaseStorage(), workspace.tracks[0].image);
  makeTrackRoom(workspace.tracking.orders.releaseStorage(), workspace.tracks[1].image);
  workspace.occupancy = {};
  workspace.tracking = {};
}

}  // namespace tessaline
