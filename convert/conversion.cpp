#include "convert/conversion.h"

#include <algorithm>
#include <new>
#include <utility>

#include "frames/normalise.h"
#include "parallel/chunks_from_both_ends.h"
#include "parallel/ordered_relay.h"
#include "smf/channel_events.h"
#include "smf/smf_file_writer.h"
#include "smf/smf_layout.h"

namespace tessaline {
namespace {

// The room a track image is given ahead of its first track: a sung voice's track takes about seven
// bytes a frame.
constexpr std::size_t kTypicalTrackBytesPerFrame = 8;
constexpr std::size_t kMostReservedTrackBytes = std::size_t{16} << 20;

SmfLayout layoutOf(const ConversionSettings& settings) {
  return SmfLayout{settings.channels, profileOf(settings.device).channelVolume, settings.tempo,
                   settings.timeBase, settings.startTime};
}

// The loudest amplitude of the table, its halves on both threads.
std::int32_t loudestOf(parallel::HelperThread& helper, FrameTable table) {
  const std::int32_t frames = std::max(table.frameCount, 0);
  std::int32_t firstHalf = 1;
  std::int32_t secondHalf = 1;
  helper.forkJoin([&] { secondHalf = loudestAmplitude(table, frames / 2, frames); },
                  [&] { firstHalf = loudestAmplitude(table, 0, frames / 2); });
  return std::max(firstHalf, secondHalf);
}

// Normalisation and the pitch matrix on both threads, in chunks of rows that each silences and
// takes the pitches of while they are in its cache: the caller from the first frame forwards, the
// helper from the last frame backwards, until the two meet.
void normaliseWithPitches(ConversionWorkspace& workspace, const ConversionSettings& settings,
                          FrameTable table, std::int32_t maxAmplitude) {
  constexpr std::int32_t kRowsPerChunk = 1024;
  sizePitchMatrix(table, workspace.pitches);
  if (table.frameCount >= kFramesWorthKeepingLogs)
    workspace.logs.prepare();  // without a table the logarithms are simply worked out each time
  const std::int32_t frames = std::max(table.frameCount, 0);
  parallel::ChunksFromBothEnds chunks(frames / kRowsPerChunk + 1);
  const auto fillChunk = [&](std::int32_t chunk) {
    const std::int32_t begin = chunk * kRowsPerChunk;
    const std::int32_t end = std::min(begin + kRowsPerChunk, frames);
    silenceQuietSlots(table, settings.voices, settings.channels, maxAmplitude, begin, end);
    fillPitchRows(table, settings.voices, workspace.pitches, begin, end, workspace.logs);
  };
  workspace.helper.forkJoin(
      [&] {
        for (std::int32_t chunk = 0; chunks.takeLast(chunk);)
          fillChunk(chunk);
      },
      [&] {
        for (std::int32_t chunk = 0; chunks.takeFirst(chunk);)
          fillChunk(chunk);
      });
}

// Builds the MIDI file part by part and hands the parts to emit in file order: the header with
// the first channel track, the other channel tracks, the conductor track; so only two tracks are
// ever in memory. Each channel's stream starts from the reference frequency that the channels
// before it leave, found first, so the tracks can be built in any order. Returns false as soon
// as emit does.
bool produceSmf(ConversionWorkspace& workspace, const ConversionSettings& settings,
                FrameTable table, std::int32_t maxAmplitude, const platform::ByteWriter& emit) {
  if (profileOf(settings.device).bendGainCorrection)
    workspace.bendGains.build();
  const SmfLayout layout = layoutOf(settings);
  const ChannelStreamContext first{
      table,          maxAmplitude,      workspace.noteStarts, settings.device,
      settings.tempo, settings.timeBase, workspace.bendGains,  noteFrequency(kInitialReferenceNote),
      workspace.logs};
  std::array<double, kSlotsPerFrame> startReference{};
  ChannelStreamContext handOn = first;
  for (int c = 0; c < settings.channels; ++c) {
    startReference[static_cast<std::size_t>(c)] = handOn.referenceFrequency;
    handOn.referenceFrequency = referenceAfterChannel(handOn, c);
  }
  // Room for a typical track, made ready by the thread that builds in the image as it takes its
  // first track: growing into fresh memory in the middle of a track stalled it now and then, and
  // the next track waited for it.
  const auto typicalTrack =
      static_cast<std::size_t>(std::max(table.frameCount, 0)) * kTypicalTrackBytesPerFrame;
  const auto buildTrack = [&](int channel, SmfImage& image) {
    image.clear();
    image.reserve(std::min(typicalTrack, kMostReservedTrackBytes));
    if (channel == 0)
      writeHeaderChunk(image, layout);  // the header goes out with the first track
    ChannelStreamContext stream = first;
    stream.referenceFrequency = startReference[static_cast<std::size_t>(channel)];
    writeChannelTrack(image, channel, layout,
                      [&stream](int c, SmfImage& track, std::int64_t pendingTicks) {
                        return writeChannelEvents(stream, c, track, pendingTicks);
                      });
  };
  SmfImage& image = workspace.tracks[0].image;
  if (!parallel::relayInOrder(settings.channels, workspace.helper, image, workspace.tracks[1].image,
                              buildTrack,
                              [&emit](const SmfImage& track) { return emit(track.bytes()); }))
    return false;
  image.clear();
  writeConductorTrack(image, layout);
  return emit(image.bytes());
}

// Stages 2 to 6, on the frames read (with their loudest amplitude when the read found it, else 0).
std::string convertFrames(ConversionWorkspace& workspace, const ConversionSettings& settings,
                          FrameTable table, std::int32_t maxAmplitude, const SmfSink& sink) {
  // 2, 3. Normalisation and the pitch of every slot.
  if (maxAmplitude == 0)
    maxAmplitude = loudestOf(workspace.helper, table);
  normaliseWithPitches(workspace, settings, table, maxAmplitude);
  // 4. Tracking: every slot continues the partial it held in the frame before.
  if (settings.pitchSort)
    trackPartials(table, settings.voices, workspace.pitches, workspace.tracking, workspace.helper);
  // 5. Segmentation: every voice cut into notes, and notes moved into free channels.
  segmentNotes(table, workspace.pitches, settings.voices, settings.channels, settings.device,
               maxAmplitude, workspace.noteStarts, workspace.occupancy, workspace.helper);
  workspace.schedule.afterSegmentation(workspace);
  // 6. The MIDI file, written while it is built.
  const auto produce = [&](const platform::ByteWriter& emit) {
    return produceSmf(workspace, settings, table, maxAmplitude, emit);
  };
  if (!sink.inMemory)
    return writeSmfFile(sink.path, produce);
  workspace.image.clear();
  produce([&workspace](std::span<const std::uint8_t> bytes) {
    workspace.image.put(bytes);
    return true;
  });
  return {};
}

}  // namespace

std::string convert(ConversionWorkspace& workspace, const ConversionSettings& settings,
                    const DatSource& source, const SmfSink& sink) {
  try {
    // 1. The frames of the DAT file, and their loudest amplitude where it is found as they arrive.
    std::int32_t maxAmplitude = 0;
    const DatReadResult dat =
        readDat(source, kFrameTablePadding,
                workspace.schedule.besideRead(workspace, settings, maxAmplitude));
    if (!dat.error.empty())
      return dat.error;
    return convertFrames(workspace, settings, dat.table, maxAmplitude, sink);
  } catch (const std::bad_alloc&) {
    return std::string(kMsgNoMemory);  // the tables or the tracks could not grow
  }
}

void buildConversionImage(ConversionWorkspace& workspace, const ConversionSettings& settings,
                          FrameTable table) {
  convertFrames(workspace, settings, table, 0, SmfSink::memory());
}

ConversionOutcome convertFile(ConversionWorkspace& workspace, const ConversionSettings& settings) {
  std::string error = convert(workspace, settings, DatSource::file(settings.datPath),
                              SmfSink::file(settings.outputPath()));
  if (!error.empty())
    return {OutcomeKind::failed, std::move(error)};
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
