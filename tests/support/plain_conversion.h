#pragma once

// The whole conversion done the plain way, on one thread: the frames normalised as a whole, the
// pitches taken without kept logarithms, tracking by trying every order, segmentation voice after
// voice, and the channel tracks one after the other, each handing its reference frequency to the
// next. The reference that the pipeline, with its threads and overlaps, is checked against; kept
// out of the library on purpose.

#include <cstdint>
#include <vector>

#include "convert/conversion_settings.h"
#include "frames/dat_reader.h"
#include "frames/normalise.h"
#include "frames/pitch_matrix.h"
#include "notes/bend_gain_table.h"
#include "smf/channel_events.h"
#include "smf/smf_layout.h"
#include "tests/support/literal_segmentation.h"
#include "tests/support/literal_tracking.h"

namespace tessaline::testing {

inline std::vector<std::uint8_t> plainConversion(const ConversionSettings& settings,
                                                 const std::vector<std::uint8_t>& dat) {
  const DatReadResult read = readDat(DatSource::memory(dat));
  const FrameTable table = read.table;
  const std::int32_t maxAmplitude = normaliseFrames(table, settings.voices, settings.channels);
  PitchMatrix pitches;
  buildPitchMatrix(table, settings.voices, pitches);
  if (settings.pitchSort)
    literalTrackPartials(table, settings.voices, pitches);
  NoteStartMatrix noteStarts;
  OccupancyMatrix occupancy;
  literalSegmentNotes(table, pitches, settings.voices, settings.channels, settings.device,
                      maxAmplitude, noteStarts, occupancy);
  BendGainTable bendGains;
  bendGains.build();
  ChannelStreamContext stream{table,          maxAmplitude,      noteStarts, settings.device,
                              settings.tempo, settings.timeBase, bendGains};
  SmfImage image;
  buildSmfImage(image,
                SmfLayout{settings.channels, profileOf(settings.device).channelVolume,
                          settings.tempo, settings.timeBase, settings.startTime},
                [&stream](int channel, SmfImage& track, std::int64_t pendingTicks) {
                  return writeChannelEvents(stream, channel, track, pendingTicks);
                });
  return {image.bytes().begin(), image.bytes().end()};
}

}  // namespace tessaline::testing
