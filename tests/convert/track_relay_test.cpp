/*
 * Checks that relayTracks, sharing the building of tracks between the caller and a helper, hands
 * them on in track order and stops when a writer fails or a builder throws. The same cores and the
 * same two images serve many runs, so leftovers from an earlier track or run would show up as
 * wrong bytes.
 */
#include "convert/track_relay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tessaline {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Track t is t + 1 bytes of value t. The first tracks take longest, so that later ones are ready
// before their turn.
TrackBuilder slowFirstTracks(int count) {
  // With 8 tracks, track 0 sleeps 16 ms and track 7 sleeps 2 ms.
  return [count](int track, SmfImage& image) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * (count - track)));
    for (int i = 0; i <= track; ++i)
      image.put(static_cast<std::uint8_t>(track));
  };
}

// Collects the tracks under a lock, as either thread may call the writer. The writer keeps a
// pointer to this object, which has to outlive it.
struct Received {
  std::mutex mutex;
  std::vector<Bytes> tracks;
  platform::ByteWriter writer(int failAt = -1) {
    return [this, failAt](std::span<const std::uint8_t> bytes) {
      const std::lock_guard lock(mutex);
      tracks.emplace_back(bytes.begin(), bytes.end());
      // The track is stored before the answer is given, so a failing track is still counted. The
      // default of -1 matches no index.
      return static_cast<int>(tracks.size()) - 1 != failAt;
    };
  }
};

TEST(RelayTracks, HandsEveryTrackOnInOrderWhicheverCoreBuiltIt) {
  SecondCore cores;
  SmfImage callerImage, helperImage;
  for (int count : {1, 2, 5, 8}) {
    SCOPED_TRACE(count);
    Received received;
    ASSERT_TRUE(relayTracks(count, cores, callerImage, helperImage, slowFirstTracks(count),
                            received.writer()));
    ASSERT_EQ(received.tracks.size(), static_cast<std::size_t>(count));
    for (int t = 0; t < count; ++t)
      EXPECT_EQ(received.tracks[t], Bytes(static_cast<std::size_t>(t) + 1, t)) << t;
  }
}

TEST(RelayTracks, AFailedEmitOrAnExceptionStopsBothCoresWithoutWaitingForever) {
  SecondCore cores;
  SmfImage callerImage, helperImage;
  for (int failAt : {0, 3, 7}) {
    SCOPED_TRACE(failAt);
    Received received;
    EXPECT_FALSE(relayTracks(8, cores, callerImage, helperImage, slowFirstTracks(8),
                             received.writer(failAt)));
    EXPECT_EQ(received.tracks.size(), static_cast<std::size_t>(failAt) + 1);  // none after it
  }
  for (int throwAt : {0, 4, 7}) {
    SCOPED_TRACE(throwAt);
    Received received;
    const TrackBuilder build = [&](int track, SmfImage& image) {
      if (track == throwAt)
        throw std::runtime_error("no room");
      slowFirstTracks(8)(track, image);
    };
    EXPECT_THROW(relayTracks(8, cores, callerImage, helperImage, build, received.writer()),
                 std::runtime_error);
    // An upper limit only: the track that throws can never arrive, and earlier ones may be dropped
    // when the run stops.
    EXPECT_LE(received.tracks.size(), static_cast<std::size_t>(throwAt));
  }
  // The helper is still there for the next conversion.
  Received received;
  EXPECT_TRUE(
      relayTracks(3, cores, callerImage, helperImage, slowFirstTracks(3), received.writer()));
  EXPECT_EQ(received.tracks.size(), 3u);
}

}  // namespace
}  // namespace tessaline
