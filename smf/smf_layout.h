#pragma once

#include <cstdint>
#include <functional>

#include "smf/smf_image.h"

namespace tessaline {

// What the file's fixed parts depend on (all validated before they get here).
struct SmfLayout {
  int channels = 6;               // channel tracks 0 .. channels-1, then the conductor track
  int channelVolume = 100;        // controller 7 in every channel track
  double tempo = 120.0;           // quarter notes per minute, 30 .. 1000
  int timeBase = 480;             // ticks per quarter note, 24 .. 32767
  std::int32_t startTime = 1920;  // tick of frame 0, at least 2 * timeBase
};

// Writes the frame events of one channel track after its setup block. pendingTicks are the ticks
// since the last event written; the result is the ticks still pending after the last frame.
using ChannelBodyWriter =
    std::function<std::int64_t(int channel, SmfImage& image, std::int64_t pendingTicks)>;

// Microseconds per quarter note of the Set Tempo event: 60000000 / tempo, rounded half up.
std::uint32_t tempoMicroseconds(double tempo);

// Delta-time of setup event 0 .. 35 of a channel track for a time base.
std::uint32_t setupDeltaTime(int timeBase, int event);

// Ticks from the last setup event to frame 0.
std::int64_t leadInTicks(int timeBase, std::int32_t startTime);

// The parts of the file, each appended to image in file order: the header chunk; one channel
// track (setup block, its body from writeBody, End of Track); the conductor track, which is last.
void writeHeaderChunk(SmfImage& image, const SmfLayout& layout);
void writeChannelTrack(SmfImage& image, int channel, const SmfLayout& layout,
                       const ChannelBodyWriter& writeBody);
void writeConductorTrack(SmfImage& image, const SmfLayout& layout);

// Builds the whole file into image (cleared first): the header, one track per channel, then the
// conductor track.
void buildSmfImage(SmfImage& image, const SmfLayout& layout, const ChannelBodyWriter& writeBody);

}  // namespace tessaline
