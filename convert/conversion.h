#pragma once

#include <array>
#include <string>
#include <string_view>

#include "analysis/frame_table.h"
#include "analysis/frequency_logs.h"
#include "analysis/partial_tracking.h"
#include "analysis/permutation_table.h"
#include "analysis/pitch_matrix.h"
#include "analysis/scratch_block_registry.h"
#include "analysis/second_core.h"
#include "analysis/slot_matrix.h"
#include "convert/conversion_settings.h"
#include "notes/bend_gain_table.h"
#include "notes/note_segmentation.h"
#include "smf/smf_image.h"

namespace tessaline {

inline constexpr std::string_view kMsgFinished = "終了しました";

// Everything a conversion works in. Owned by the caller and reused from run to run, so the
// tables keep their storage; every run clears or overwrites what it reads.
struct ConversionWorkspace {
  ScratchBlockRegistry scratch;   // the frame table's block, released at the end of every run
  BendGainTable bendGains;        // built by the first conversion for a device that reads it
  NoteStartMatrix noteStarts;     // [frame][channel] note number starting there, 0 none
  OccupancyMatrix occupancy;      // which channels are taken at each frame
  PitchMatrix pitches;            // whole pitch of every slot of every frame
  FrequencyLogs logs;             // the logarithms of the frequencies met so far, for every run
  PermutationTable permutations;  // the slot orders tracking chooses from
  TrackingScratch tracking;       // the order tracking chose for every frame
  // Channel tracks being built, one on each core. Each on a cache line of its own: every event
  // updates its size, and two images on one line would bounce it between the cores.
  struct alignas(64) TrackImage {
    SmfImage image;
  };
  std::array<TrackImage, 2> tracks;
  SmfImage image;    // the whole file, for buildConversionImage
  SecondCore cores;  // the helper thread the stages share their work with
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

// The Convert button: checks the controls, converts the DAT file and says how it went.
ConversionOutcome runConversion(ConversionWorkspace& workspace, const DialogState& controls);

// The run after the checks: reads settings.datPath, converts, writes settings.outputPath().
ConversionOutcome convertFile(ConversionWorkspace& workspace, const ConversionSettings& settings);

// The stages between reading and writing, on a loaded frame table (rewritten in place): the
// finished file is left in workspace.image. (convertFile writes the file as it is built instead.)
void buildConversionImage(ConversionWorkspace& workspace, const ConversionSettings& settings,
                          FrameTable table);

}  // namespace tessaline
