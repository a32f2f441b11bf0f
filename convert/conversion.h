#pragma once

#include <array>
#include <string>
#include <string_view>

#include "convert/conversion_settings.h"
#include "convert/overlap_schedule.h"
#include "frames/dat_reader.h"
#include "frames/frame_table.h"
#include "frames/frequency_logs.h"
#include "frames/pitch_matrix.h"
#include "frames/slot_matrix.h"
#include "notes/bend_gain_table.h"
#include "notes/note_segmentation.h"
#include "parallel/helper_thread.h"
#include "smf/smf_image.h"
#include "tracking/slot_tracking.h"

namespace tessaline {

inline constexpr std::string_view kMsgFinished = "終了しました";

// Everything a conversion works in, owned by the caller and kept from run to run: the helper
// thread and the tables (with the overlap schedule on, those the MIDI stage does not read are
// released in every run).
struct ConversionWorkspace {
  explicit ConversionWorkspace(parallel::Threads threads = parallel::Threads::two,
                               OverlapSchedule schedule = OverlapSchedule())
      : schedule(schedule), helper(threads) {}

  OverlapSchedule schedule;    // where stages run beside each other; off: one after the other
  BendGainTable bendGains;     // built by the first conversion for a device that reads it
  NoteStartMatrix noteStarts;  // [frame][channel] note number starting there, 0 none
  OccupancyMatrix occupancy;   // which channels are taken at each frame
  PitchMatrix pitches;         // whole pitch of every slot of every frame
  FrequencyLogs logs;          // the logarithms of the frequencies met so far, for every run
  TrackingScratch tracking;    // the order tracking chose for every frame
  // Channel tracks being built, one on each thread. Each on a cache line of its own: every event
  // updates its size, and two images on one line would bounce it between the cores.
  struct alignas(64) TrackImage {
    SmfImage image;
  };
  std::array<TrackImage, 2> tracks;
  SmfImage image;                 // the whole file, when it is kept in memory
  parallel::HelperThread helper;  // the helper thread the stages share their work with
};

enum class OutcomeKind {
  refused,    // a setting failed its check: shown with the warning icon, nothing was touched
  failed,     // reading or writing failed: shown without icon
  converted,  // the MIDI file was written: "終了しました", without icon
};

struct ConversionOutcome {
  OutcomeKind kind;
  std::string message;  // the text to show, exactly
};

// Where a conversion's MIDI file goes: to a path (through a temporary file renamed over it, written
// while it is built), or into workspace.image.
struct SmfSink {
  static SmfSink file(std::string path) { return {std::move(path), false}; }
  static SmfSink memory() { return {{}, true}; }
  std::string path;
  bool inMemory = false;
};

// The Convert button: checks the controls, converts the DAT file and says how it went.
ConversionOutcome runConversion(ConversionWorkspace& workspace, const DialogState& controls);

// The run after the checks: reads settings.datPath, converts, writes settings.outputPath().
ConversionOutcome convertFile(ConversionWorkspace& workspace, const ConversionSettings& settings);

// The whole conversion from source to sink; returns an empty text on success, else the message to
// show.
std::string convert(ConversionWorkspace& workspace, const ConversionSettings& settings,
                    const DatSource& source, const SmfSink& sink);

// The stages after the read, on a frame table already in memory (rewritten in place): the finished
// file is left in workspace.image.
void buildConversionImage(ConversionWorkspace& workspace, const ConversionSettings& settings,
                          FrameTable table);

}  // namespace tessaline
