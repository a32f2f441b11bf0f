#include "convert/overlap_schedule.h"

#include <algorithm>
#include <new>

#include "convert/conversion.h"
#include "frames/normalise.h"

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

}  // namespace

ReadAlongside OverlapSchedule::besideRead(ConversionWorkspace& workspace,
                                          const ConversionSettings& settings,
                                          std::int32_t& maxAmplitude) const {
  if (!on_)
    return {};
  return [&workspace, &settings, &maxAmplitude](std::int32_t frames, const ReadFrames& read) {
    sizeTables(workspace, settings, frames);
    workspace.helper.forkJoin([&] { readyTables(workspace, settings, frames); },
                              [&] {
                                maxAmplitude = 1;
                                read([&](FrameTable part) {
                                  maxAmplitude = std::max(
                                      maxAmplitude, loudestAmplitude(part, 0, part.frameCount));
                                });
                              });
  };
}

void OverlapSchedule::afterSegmentation(ConversionWorkspace& workspace) const {
  if (!on_)
    return;
  workspace.pitches = {};
  workspace.occupancy = {};
  workspace.tracking = {};
}

}  // namespace tessaline
