#include "platform/early_flush.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tessaline::platform {
namespace {

constexpr std::size_t kEvery = EarlyFlush::kFlushEvery;

// The flush the tests hand in: counts its calls and fails the one numbered failingCall.
std::atomic<int> calls{0};
std::atomic<int> failingCall{-1};
int countingFlush(int) {
  return calls++ == failingCall ? -1 : 0;
}

TEST(EarlyFlush, FlushesOnceEnoughIsWrittenAndReportsAFailedFlush) {
  const struct {
    const char* name;
    std::vector<std::size_t> parts;
    int failing;
    int fewestCalls, mostCalls;  // flushes asked for while one runs are made as one
    bool succeeds;
  } cases[] = {
      {"a small file is left to the final flush", {100, kEvery - 101}, -1, 0, 0, true},
      {"one flush for enough bytes in one part", {kEvery}, -1, 1, 1, true},
      {"up to one flush each time enough is written", std::vector<std::size_t>(12, kEvery / 4), -1,
       1, 3, true},
      {"a failed flush fails the file", {kEvery, kEvery, kEvery}, 0, 1, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls = 0;
    failingCall = c.failing;
    EarlyFlush flush(7, countingFlush);
    for (const std::size_t part : c.parts)
      flush.written(part);
    EXPECT_EQ(flush.finish(), c.succeeds);
    EXPECT_GE(calls, c.fewestCalls);
    EXPECT_LE(calls, c.mostCalls);
  }
}

// The file is closed once the writer is done with it: no flush may still be running then.
std::atomic<bool> slowFlushDone{false};
int slowFlush(int) {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  slowFlushDone = true;
  return 0;
}

TEST(EarlyFlush, GoingOutOfScopeWaitsForAFlushUnderWay) {
  slowFlushDone = false;
  {
    EarlyFlush flush(7, slowFlush);
    flush.written(kEvery);
  }
  EXPECT_TRUE(slowFlushDone);
}

}  // namespace
}  // namespace tessaline::platform
