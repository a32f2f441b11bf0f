#include "convert/conversion.h"

#include <new>

#include "analysis/dat_reader.h"
#include "analysis/normalise.h"
#include "analysis/partial_tracking.h"
#include "notes/note_segmentation.h"
#include "smf/channel_events.h"
#include "smf/smf_file_writer.h"
#include "smf/smf_layout.h"

namespace tessaline {
namespace {

SmfLayout layoutOf(const ConversionSettings& settings) {
  return SmfLayout{settings.channels, profileOf(settings.device).channelVolume, settings.tempo,
                   settings.timeBase, settings.startTime};
}

}  // namespace

void buildConversionImage(ConversionWorkspace& workspace, const ConversionSettings& settings,
                          FrameTable table) {
  const std::int32_t maxAmplitude = normaliseFrames(table, settings.voices, settings.channels);
  workspace.bendGains.build();
  buildPitchMatrix(table, settings.voices, workspace.pitches);
  if (settings.pitchSort) {
    trackPartials(table, settings.voices, workspace.pitches, workspace.permutations);
  }
  segmentNotes(table, workspace.pitches, settings.voices, settings.channels, settings.device,
               maxAmplitude, workspace.noteStarts, workspace.occupancy);
  ChannelStreamContext stream{
      table,          maxAmplitude,      workspace.noteStarts, settings.device,
      settings.tempo, settings.timeBase, workspace.bendGains};
  buildSmfImage(workspace.image, layoutOf(settings),
                [&stream](int channel, SmfImage& image, std::int64_t pendingTicks) {
                  return writeChannelEvents(stream, channel, image, pendingTicks);
                });
}

ConversionOutcome convertFile(ConversionWorkspace& workspace, const ConversionSettings& settings) {
  std::string error;
  try {
    const DatReadResult dat = readDatFile(workspace.scratch, settings.datPath);
    error = dat.error;
    if (error.empty()) {
      buildConversionImage(workspace, settings, dat.table);
      error = writeSmfFile(settings.outputPath(), workspace.image.bytes());
    }
  } catch (const std::bad_alloc&) {
    error = kMsgNoMemory;  // the tables or the image could not grow
  }
  workspace.scratch.releaseAll();
  if (!error.empty())
    return {OutcomeKind::failed, error};
  return {OutcomeKind::converted, std::string(kMsgFinished)};
}

ConversionOutcome runConversion(ConversionWorkspace& workspace, const DialogState& controls) {
  auto checked = readSettings(controls);
  if (auto* refusal = std::get_if<SettingsRefusal>(&checked)) {
    return {OutcomeKind::refused, std::move(refusal->message)};
  }
  return convertFile(workspace, std::get<ConversionSettings>(checked));
}

}  // namespace tessaline
