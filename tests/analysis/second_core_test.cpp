#include "analysis/second_core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace tessaline {
namespace {

// Many splits in a row on one helper: each runs both parts once, on two threads, and returns
// only after both have ended (the caller's part waits for the helper's to begin, so a helper
// that ran it later, or not at all, would hang or miscount).
TEST(SecondCore, RunsBothPartsSideBySideEveryTime) {
  SecondCore cores;
  for (int round = 0; round < 200; ++round) {
    std::atomic<bool> started{false};
    int helperPart = 0;
    std::thread::id helperThread;
    cores.split(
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

TEST(SecondCore, PassesOnAnExceptionFromEitherPartAndStaysUsable) {
  SecondCore cores;
  EXPECT_THROW(cores.split([] { throw std::runtime_error("helper"); }, [] {}), std::runtime_error);
  // The caller's part fails while the helper's still runs: split waits for it before leaving.
  std::atomic<bool> helperEnded{false};
  EXPECT_THROW(cores.split(
                   [&] {
                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                     helperEnded = true;
                   },
                   [] { throw std::logic_error("caller"); }),
               std::logic_error);
  EXPECT_TRUE(helperEnded);
  int both = 0;
  cores.split([&] { both += 1; }, [] {});
  EXPECT_EQ(both, 1);
}

}  // namespace
}  // namespace tessaline
