#pragma once

#include <functional>

#include "analysis/second_core.h"
#include "platform/replace_file.h"
#include "smf/smf_image.h"

namespace tessaline {

// Fills image (empty) with track number `track`.
using TrackBuilder = std::function<void(int track, SmfImage& image)>;

// Builds tracks 0 .. count-1 on both cores and hands each to emit in track order. Each core takes
// the next track that nobody has taken, builds it in an image of its own (callerImage on the
// caller, helperImage on the helper) and waits for its turn to hand it on: so it goes on to its
// next track while the other's goes out. A core waits only for a track the other has taken, never
// for one nobody has: without a helper thread the caller takes every track in turn. Returns false
// once emit has (no later track goes out); an exception from build or emit stops both cores and
// is passed on.
bool relayTracks(int count, SecondCore& cores, SmfImage& callerImage, SmfImage& helperImage,
                 const TrackBuilder& build, const platform::ByteWriter& emit);

}  // namespace tessaline
