#include "parallel/helper_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "parallel/wait.h"

namespace tessaline::parallel {
namespace {

// Many splits in a row on one helper: each runs both parts once, on two threads, and returns
// only after both have ended (the caller's part waits for the helper's to begin, so a helper
// that ran it later, or not at all, would hang or miscount).
TEST(HelperThread, RunsBothPartsSideBySideEveryTime) {
  HelperThread helper;
  for (int round = 0; round < 200; ++round) {
    std::atomic<bool> started{false};
    int helperPart = 0;
    std::thread::id helperThread;
    helper.forkJoin(
        [&] {
          helperThread = std::this_thread::get_id();
          started = true;
          helperPart = round;
        },
        [&] {
          while (!started)
            std::this_thread::yield();
        });
    ASSERT_EQ(helperPart, round);
    ASSERT_NE(helperThread, std::this_thread::get_id());
  }
}

TEST(HelperThread, PassesOnAnExceptionFromEitherPartAndStaysUsable) {
  HelperThread helper;
  EXPECT_THROW(helper.forkJoin([] { throw std::runtime_error("helper"); }, [] {}),
               std::runtime_error);
  // The caller's part fails while the helper's still runs: split waits for it before leaving.
  std::atomic<bool> helperEnded{false};
  EXPECT_THROW(helper.forkJoin(
                   [&] {
                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                     helperEnded = true;
                   },
                   [] { throw std::logic_error("caller"); }),
               std::logic_error);
  EXPECT_TRUE(helperEnded);
  int both = 0;
  helper.forkJoin([&] { both += 1; }, [] {});
  EXPECT_EQ(both, 1);
}

// Forced off, both parts run on the caller, its own part first, so the helper's part may wait for
// what the caller's does; exceptions still come from the caller's part first.
TEST(HelperThread, ForcedOffRunsTheCallersPartThenTheHelpersOnTheCaller) {
  HelperThread helper(Threads::one);
  std::vector<std::string> ran;
  helper.forkJoin([&] { ran.push_back("helper's part"); }, [&] { ran.push_back("caller's part"); });
  EXPECT_EQ(ran, (std::vector<std::string>{"caller's part", "helper's part"}));
  const auto caller = std::this_thread::get_id();
  std::thread::id helperPartOn;
  helper.forkJoin([&] { helperPartOn = std::this_thread::get_id(); }, [] {});
  EXPECT_EQ(helperPartOn, caller);
  EXPECT_THROW(helper.forkJoin([] { throw std::runtime_error("helper"); },
                               [] { throw std::logic_error("caller"); }),
               std::logic_error);
}

// A part that forks again on the same helper is refused rather than left to wait for itself.
TEST(HelperThread, RefusesAForkInsideAFork) {
  for (const Threads threads : {Threads::two, Threads::one}) {
    HelperThread helper(threads);
    EXPECT_THROW(helper.forkJoin([] {}, [&] { helper.forkJoin([] {}, [] {}); }), std::logic_error);
    int after = 0;
    helper.forkJoin([&] { ++after; }, [] {});  // usable again afterwards
    EXPECT_EQ(after, 1);
  }
}

// awaitUntil returns the first value that satisfies it, also after the waiter has gone to sleep
// (a publish long after the watch is over), with the writes before the publish visible.
TEST(AwaitUntil, WakesForAPublishAfterTheWatchWithTheWritesBeforeIt) {
  for (const auto delay : {std::chrono::milliseconds(0), std::chrono::milliseconds(30)}) {
    SCOPED_TRACE(delay.count());
    std::atomic<int> word{0};
    int payload = 0;
    std::thread publisher([&] {
      std::this_thread::sleep_for(delay);
      publish(word, 1);  // not yet what the waiter waits for
      payload = 42;
      publish(word, 2);
    });
    EXPECT_EQ(awaitUntil(word, [](int value) { return value >= 2; }), 2);
    EXPECT_EQ(payload, 42);
    publisher.join();
  }
}

}  // namespace
}  // namespace tessaline::parallel
