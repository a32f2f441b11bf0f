/*
 * Lets two threads build tracks in parallel while the tracks go out in order. Both run the same
 * loop: take a number from next_, build that track in an image of their own, wait until turn_
 * reaches the number, emit, then advance turn_. A failed emit or an exception sets stopped_, which
 * ends the other thread's wait.
 */
#include "convert/track_relay.h"

#include <atomic>
#include <thread>

namespace tessaline {
namespace {

class TrackRelay {
 public:
  TrackRelay(int count, const TrackBuilder& build, const platform::ByteWriter& emit)
      : count_(count), build_(build), emit_(emit) {}

  void run(SmfImage& image) {
    try {
      for (int track = next_.fetch_add(1, std::memory_order_relaxed); track < count_;
           track = next_.fetch_add(1, std::memory_order_relaxed)) {
        image.clear();
        build_(track, image);
        if (!awaitTurn(track))
          return;
        if (!emit_(image.bytes())) {
          stopped_.store(true, std::memory_order_relaxed);
          return;
        }
        // Pairs with the acquire load in awaitTurn, so the next emit sees what this one wrote.
        turn_.store(track + 1, std::memory_order_release);
      }
    } catch (...) {
      // This track's turn will never be passed on, so without the flag the other thread could spin
      // in awaitTurn forever.
      stopped_.store(true, std::memory_order_relaxed);
      throw;
    }
  }

  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

 private:
  // Until the tracks before this one have gone out; false when the other core has stopped.
  bool awaitTurn(int track) const {
    while (turn_.load(std::memory_order_acquire) != track) {
      if (stopped())
        return false;
      std::this_thread::yield();
    }
    return !stopped();
  }

  int count_;
  const TrackBuilder& build_;
  const platform::ByteWriter& emit_;
  std::atomic<int> next_{0};  // the next track to take
  std::atomic<int> turn_{0};  // the track that goes out next
  std::atomic<bool> stopped_{false};
};

}  // namespace

bool relayTracks(int count, SecondCore& cores, SmfImage& callerImage, SmfImage& helperImage,
                 const TrackBuilder& build, const platform::ByteWriter& emit) {
  TrackRelay relay(count, build, emit);
  cores.split([&] { relay.run(helperImage); }, [&] { relay.run(callerImage); });
  return !relay.stopped();
}

}  // namespace tessaline
