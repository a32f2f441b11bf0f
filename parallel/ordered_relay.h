#pragma once

#include <atomic>
#include <cstdint>

#include "parallel/helper_thread.h"
#include "parallel/wait.h"

namespace tessaline::parallel {

// Makes items 0 .. count-1 on both threads and hands each to emit in item order. Each thread takes
// the next item that nobody has taken, makes it in a room of its own (callerRoom on the caller,
// helperRoom on the helper) with make(item, room), and waits for its turn to hand the room to
// emit(room): so it goes on to its next item while the other's goes out. A thread waits only for
// an item the other has taken, never for one nobody has: without a helper thread the caller takes
// every item in turn. emit runs on either thread, one call after the other: each call sees all
// that the calls before it did. Returns false once emit has; an exception from make or emit stops
// both threads and is passed on.
template <typename Room, typename Make, typename Emit>
bool relayInOrder(int count, HelperThread& helper, Room& callerRoom, Room& helperRoom,
                  const Make& make, const Emit& emit) {
  // The item whose turn it is to go out, and kStopped once either thread has stopped.
  constexpr std::uint32_t kStopped = 1u << 31;
  std::atomic<std::uint32_t> turn{0};
  std::atomic<int> next{0};
  const auto stop = [&turn] {
    turn.fetch_or(kStopped, std::memory_order_relaxed);
    wakeAll(turn);
  };
  const auto run = [&](Room& room) {
    try {
      for (int item = next.fetch_add(1, std::memory_order_relaxed); item < count;
           item = next.fetch_add(1, std::memory_order_relaxed)) {
        make(item, room);
        const std::uint32_t mine = static_cast<std::uint32_t>(item);
        const std::uint32_t seen =
            awaitUntil(turn, [mine](std::uint32_t t) { return t == mine || (t & kStopped) != 0; });
        if (seen != mine)
          return;
        if (!emit(room)) {
          stop();
          return;
        }
        // Only the thread whose turn it is moves it on; the other may set kStopped meanwhile.
        turn.fetch_add(1, std::memory_order_release);
        wakeAll(turn);
      }
    } catch (...) {
      stop();
      throw;
    }
  };
  helper.forkJoin([&] { run(helperRoom); }, [&] { run(callerRoom); });
  return (turn.load(std::memory_order_relaxed) & kStopped) == 0;
}

}  // namespace tessaline::parallel
