#include "convert/conversion.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>
#include <utility>

#include "analysis/chunks_from_both_ends.h"
#include "analysis/dat_reader.h"
#include "analysis/normalise.h"
#include "analysis/partial_tracking.h"
#include "convert/track_relay.h"
#include "notes/note_segmentation.h"
#include "smf/channel_events.h"
#include "smf/smf_file_writer.h"
#include "smf/smf_layout.h"

namespace tessaline {
namespace {

// From this many frames on, keeping logarithms pays for its table: setting up 2 MiB costs about
// as much as all the logarithms of a few minutes of frames.
constexpr std::int32_t kFramesWorthKeepingLogs = 50000;

// A sung voice's track takes about seven bytes a frame.
constexpr std::size_t kTypicalTrackBytesPerFrame = 8;
constexpr std::size_t kMostReservedTrackBytes = std::size_t{16} << 20;

SmfLayout layoutOf(const ConversionSettings& settings) {
  return SmfLayout{settings.channels, profileOf(settings.device).channelVolume, settings.tempo,
                   settings.timeBase, settings.startTime};
}

// Normalisation and the pitch matrix on both cores, in chunks of rows that each core silences
// and takes the pitches of while they are in its cache (the pitch rows read frequencies only):
// the caller from the first frame forwards, the helper from the last frame backwards, until the
// two meet. The pitch rows below pitchesFrom are filled already.
void normaliseWithPitches(ConversionWorkspace& workspace, const ConversionSettings& settings,
                          FrameTable table, std::int32_t maxAmplitude,
                          std::int32_t pitchesFrom = 0) {
  constexpr std::int32_t kRowsPerChunk = 1024;
  sizePitchMatrix(table, workspace.pitches);
  if (table.frameCount >= kFramesWorthKeepingLogs)
    workspace.logs.prepare();  // without a table the logarithms are simply worked out each time
  const std::int32_t frames = std::max(table.frameCount, 0);
  ChunksFromBothEnds chunks(frames / kRowsPerChunk + 1);
  const auto fillChunk = [&](std::int32_t chunk) {
    const std::int32_t begin = chunk * kRowsPerChunk;
    const std::int32_t end = std::min(begin + kRowsPerChunk, frames);
    silenceQuietSlots(table, settings.voices, settings.channels, maxAmplitude, begin, end);
    if (end > pitchesFrom) {
      fillPitchRows(table, settings.voices, workspace.pitches, std::max(begin, pitchesFrom), end,
                    workspace.logs);
    }
  };
  workspace.cores.split(
      [&] {
        for (std::int32_t chunk = 0; chunks.takeLast(chunk);)
          fillChunk(chunk);
      },
      [&] {
        for (std::int32_t chunk = 0; chunks.takeFirst(chunk);)
          fillChunk(chunk);
      });
}

// Partial tracking and note segmentation, in place on the normalised frame table whose pitch
// matrix is filled.
void trackAndSegment(ConversionWorkspace& workspace, const ConversionSettings& settings,
                     FrameTable table, std::int32_t maxAmplitude) {
  if (profileOf(settings.device).bendGainCorrection)
    workspace.bendGains.build();
  if (settings.pitchSort) {
    trackPartials(table, settings.voices, workspace.pitches, workspace.permutations,
                  workspace.tracking, workspace.cores);
  }
  segmentNotes(table, workspace.pitches, settings.voices, settings.channels, settings.device,
               maxAmplitude, workspace.noteStarts, workspace.occupancy, workspace.cores);
}

// Normalisation, partial tracking and note segmentation, in place on the frame table; returns
// the loudest amplitude.
std::int32_t prepareFrames(ConversionWorkspace& workspace, const ConversionSettings& settings,
                           FrameTable table) {
  const std::int32_t frames = std::max(table.frameCount, 0);
  std::int32_t firstHalf = 1;
  std::int32_t secondHalf = 1;
  workspace.cores.split([&] { secondHalf = loudestAmplitude(table, frames / 2, frames); },
                        [&] { firstHalf = loudestAmplitude(table, 0, frames / 2); });
  const std::int32_t maxAmplitude = std::max(firstHalf, secondHalf);
  normaliseWithPitches(workspace, settings, table, maxAmplitude);
  trackAndSegment(workspace, settings, table, maxAmplitude);
  return maxAmplitude;
}

using ChunkWriter = platform::ByteWriter;

// Builds the MIDI file part by part and hands the parts to emit in file order: the header with
// the first channel track, the other channel tracks, the conductor track; so only two tracks are
// ever in memory. Each channel's stream starts from the reference frequency that the channels
// before it leave, found first, so the tracks can be built in any order. Returns false as soon
// as emit does.
bool produceSmf(ConversionWorkspace& workspace, const ConversionSettings& settings,
                FrameTable table, std::int32_t maxAmplitude, const ChunkWriter& emit) {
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
  // Room for a typical track, made ready by the core that builds in the image as it takes its first
  // track: growing into fresh memory in the middle of a track stalled it for milliseconds now and
  // then, and the next track waited for it.
  const auto typicalTrack =
      static_cast<std::size_t>(std::max(table.frameCount, 0)) * kTypicalTrackBytesPerFrame;
  const TrackBuilder buildTrack = [&](int channel, SmfImage& image) {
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
  if (!relayTracks(settings.channels, workspace.cores, image, workspace.tracks[1].image, buildTrack,
                   emit))
    return false;
  image.clear();
  writeConductorTrack(image, layout);
  return emit(image.bytes());
}

// A table's block, once the table is done with, becomes a track image's room: its pages are in
// memory already, where fresh ones would cost a fault each. A block larger than a track's usual
// room goes back instead, before the tracks take theirs, which keeps the peak of the largest files
// down.
void makeTrackRoom(platform::LargeBlock block, SmfImage& image) {
  if (block.capacity <= kMostReservedTrackBytes)
    image.adopt(std::move(block));
}

// Sizes the large tables of a conversion of frames frames, before the file is read: sized on the
// helper beside the read, they made 10-minute conversions some 4 % slower. Best effort: a table
// that cannot be had now is asked for again, and reported, by its stage.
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

// Brings the pages of the tables in, so that the stages find them ready: bringing in fresh pages
// costs about as much as reading the file, and the second core does it while the first reads.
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

// The frames of a file as they arrive from the read on one core, for the other core to work on
// beside it.
class ArrivingFrames {
 public:
  // On the reading core: a part has arrived, right after the parts before it.
  void arrived(FrameTable part) {
    const std::int32_t before = count_.load(std::memory_order_relaxed);
    if (before == 0)
      first_ = part.frames;
    count_.store(before + part.frameCount, std::memory_order_release);
  }
  // On the reading core: no more parts will arrive (also when the read failed).
  void ended() { ended_.store(true, std::memory_order_release); }

  // On the other core: the frames arrived so far, the first of them at table.frames.
  FrameTable sofar() const {
    const std::int32_t count = count_.load(std::memory_order_acquire);
    return {count == 0 ? nullptr : first_, count};
  }
  bool hasEnded() const { return ended_.load(std::memory_order_acquire); }

 private:
  std::atomic<std::int32_t> count_{0};
  std::atomic<bool> ended_{false};
  AnalysisFrame* first_ = nullptr;  // published by count_
};

// Fills pitch rows of the frames that have arrived, until the read ends; returns how many rows
// from the first are filled. The pitch rows read frequencies only, so they need not wait for the
// loudest amplitude of the whole file as normalisation does; whatever the read leaves is filled
// with normalisation.
std::int32_t fillPitchRowsAsFramesArrive(ConversionWorkspace& workspace,
                                         const ConversionSettings& settings,
                                         const ArrivingFrames& arriving, std::int32_t frames) {
  constexpr std::int32_t kRowsPerStep = 1024;
  if (workspace.pitches.rowCount() < static_cast<std::size_t>(std::max(frames, 0)))
    return 0;  // the matrix could not be had before the read: normalisation asks for it again
  std::int32_t filled = 0;
  while (!arriving.hasEnded()) {
    const FrameTable sofar = arriving.sofar();
    if (sofar.frameCount - filled < kRowsPerStep) {
      std::this_thread::yield();
      continue;
    }
    const std::int32_t end = filled + kRowsPerStep;
    fillPitchRows(sofar, settings.voices, workspace.pitches, filled, end, workspace.logs);
    filled = end;
  }
  return filled;
}

}  // namespace

void buildConversionImage(ConversionWorkspace& workspace, const ConversionSettings& settings,
                          FrameTable table) {
  const std::int32_t maxAmplitude = prepareFrames(workspace, settings, table);
  workspace.image.clear();
  produceSmf(workspace, settings, table, maxAmplitude,
             [&workspace](std::span<const std::uint8_t> bytes) {
               workspace.image.put(bytes);
               return true;
             });
}

ConversionOutcome convertFile(ConversionWorkspace& workspace, const ConversionSettings& settings) {
  std::string error;
  try {
    // The loudest amplitude is found as the frames arrive, while the helper readies the tables and
    // then fills the pitch rows of the frames that have arrived.
    std::int32_t maxAmplitude = 1;
    std::int32_t pitchesFrom = 0;
    const DatReadResult dat = readDatFile(
        workspace.scratch, settings.datPath, kFrameTablePadding,
        [&](std::int32_t frames, const ReadFrames& read) {
          sizeTables(workspace, settings, frames);
          ArrivingFrames arriving;
          workspace.cores.split(
              [&] {
                readyTables(workspace, settings, frames);
                pitchesFrom = fillPitchRowsAsFramesArrive(workspace, settings, arriving, frames);
              },
              [&] {
                struct EndOfRead {
                  ArrivingFrames& arriving;
                  ~EndOfRead() { arriving.ended(); }  // also when the read throws
                } endOfRead{arriving};
                read([&](FrameTable part) {
                  maxAmplitude = std::max(maxAmplitude, loudestAmplitude(part, 0, part.frameCount));
                  arriving.arrived(part);
                });
              });
        });
    error = dat.error;
    if (error.empty()) {
      normaliseWithPitches(workspace, settings, dat.table, maxAmplitude, pitchesFrom);
      trackAndSegment(workspace, settings, dat.table, maxAmplitude);
      // The output reads none of these tables (a next run sizes them again).
      makeTrackRoom(workspace.pitches.releaseStorage(), workspace.tracks[0].image);
      makeTrackRoom(workspace.tracking.orders.releaseStorage(), workspace.tracks[1].image);
      workspace.occupancy = {};
      workspace.tracking = {};
      error = writeSmfFile(settings.outputPath(), [&](const ChunkWriter& write) {
        return produceSmf(workspace, settings, dat.table, maxAmplitude, write);
      });
    }
  } catch (const std::bad_alloc&) {
    error = kMsgNoMemory;  // the tables or the tracks could not grow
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
