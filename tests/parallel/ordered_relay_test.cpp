/*
 * Checks that relayInOrder passes items to emit in ascending order, both with a second thread and
 * with it forced off. A make function that is slowest for the first items feeds a Received, whose
 * emit records each item and can refuse a chosen one. A refusal or an exception has to end the
 * call early and leave the helper fit for the next one.
 */
#include "parallel/ordered_relay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tessaline::parallel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Make = std::function<void(int item, Bytes& room)>;

// Item t is t + 1 bytes of value t. The first items take longest, so that later ones are ready
// before their turn.
Make slowFirstItems(int count) {
  // With a count of 8 the sleeps fall from 16 ms for item 0 to 2 ms for item 7. The count is
  // captured by value because the returned function outlives this call.
  return [count](int item, Bytes& room) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * (count - item)));
    // Sets length and contents together, so nothing left in the room by an earlier item can show.
    room.assign(static_cast<std::size_t>(item) + 1, static_cast<std::uint8_t>(item));
  };
}

// What emit received, and on which threads.
struct Received {
  std::mutex mutex;  // only to read the result safely: the relay itself orders the calls
  std::vector<Bytes> items;
  // The returned function points back to this Received, which must outlive the relay call. With
  // failAt 3 the fourth item is still stored, size() - 1 is then 3 and the call returns false. The
  // default of -1 matches no item, so all are accepted.
  std::function<bool(const Bytes&)> emit(int failAt = -1) {
    return [this, failAt](const Bytes& room) {
      const std::lock_guard lock(mutex);
      items.push_back(room);
      return static_cast<int>(items.size()) - 1 != failAt;
    };
  }
};

const Threads kBothModes[] = {Threads::two, Threads::one};

TEST(RelayInOrder, HandsEveryItemOnInOrderWhicheverThreadMadeIt) {
  for (const Threads threads : kBothModes) {
    HelperThread helper(threads);
    Bytes callerRoom, helperRoom;
    // A count of 0 has to succeed without a single emit.
    for (int count : {0, 1, 2, 5, 8}) {
      SCOPED_TRACE(::testing::Message() << count << " items, threads " << int(threads));
      Received received;
      ASSERT_TRUE(relayInOrder(count, helper, callerRoom, helperRoom, slowFirstItems(count),
                               received.emit()));
      ASSERT_EQ(received.items.size(), static_cast<std::size_t>(count));
      for (int t = 0; t < count; ++t)
        EXPECT_EQ(received.items[t], Bytes(static_cast<std::size_t>(t) + 1, t)) << t;
    }
  }
}

TEST(RelayInOrder, AFailedEmitOrAnExceptionStopsBothThreadsWithoutWaitingForever) {
  for (const Threads threads : kBothModes) {
    SCOPED_TRACE(int(threads));
    HelperThread helper(threads);
    Bytes callerRoom, helperRoom;
    // First, middle and last item: a refusal of item 7 must still give false, though no item is
    // left to stop.
    for (int failAt : {0, 3, 7}) {
      SCOPED_TRACE(failAt);
      Received received;
      EXPECT_FALSE(relayInOrder(8, helper, callerRoom, helperRoom, slowFirstItems(8),
                                received.emit(failAt)));
      EXPECT_EQ(received.items.size(), static_cast<std::size_t>(failAt) + 1);  // none after it
    }
    for (int throwAt : {0, 4, 7}) {
      SCOPED_TRACE(throwAt);
      Received received;
      const Make make = [&](int item, Bytes& room) {
        if (item == throwAt)
          throw std::runtime_error("no room");
        slowFirstItems(8)(item, room);
      };
      EXPECT_THROW(relayInOrder(8, helper, callerRoom, helperRoom, make, received.emit()),
                   std::runtime_error);
      // Item throwAt was never made, so at most the items before it can arrive. Fewer is allowed,
      // as the exception may come before an earlier item has had its turn.
      EXPECT_LE(received.items.size(), static_cast<std::size_t>(throwAt));
    }
    // The helper is still there for the next conversion.
    Received received;
    EXPECT_TRUE(
        relayInOrder(3, helper, callerRoom, helperRoom, slowFirstItems(3), received.emit()));
    EXPECT_EQ(received.items.size(), 3u);
  }
}

}  // namespace
}  // namespace tessaline::parallel
