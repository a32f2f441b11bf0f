/*
 * Checks the counter that deals out chunk numbers from either end of one range. A table test
 * drives it from a single thread with a string of asks and compares the numbers handed out. A
 * second test lets two threads drain it from opposite ends, then checks that the two runs meet
 * with no gap and no overlap.
 */
#include "parallel/chunks_from_both_ends.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tessaline::parallel {
namespace {

TEST(ChunksFromBothEnds, HandsOutEveryChunkOnceFromTheEndAskedFor) {
  const struct {
    const char* name;
    std::int32_t count;
    const char* asks;           // f: the first untaken chunk, l: the last
    std::vector<int> expected;  // -1: nothing left
  } cases[] = {
      {"no chunks", 0, "fl", {-1, -1}},
      {"below zero is none", -3, "f", {-1}},
      {"one chunk, taken from the front", 1, "fl", {0, -1}},
      {"one chunk, taken from the back", 1, "lf", {0, -1}},
      {"alternating until they meet", 5, "flflff", {0, 4, 1, 3, 2, -1}},
      {"all from the back", 3, "llll", {2, 1, 0, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChunksFromBothEnds chunks(c.count);
    std::vector<int> taken;
    for (const char* ask = c.asks; *ask != '\0'; ++ask) {
      // Neither a chunk number nor the -1 marker, so a take that reports success without setting
      // chunk shows up as -7 in the comparison.
      std::int32_t chunk = -7;
      const bool any = *ask == 'f' ? chunks.takeFirst(chunk) : chunks.takeLast(chunk);
      taken.push_back(any ? chunk : -1);
    }
    EXPECT_EQ(taken, c.expected);
  }
}

TEST(ChunksFromBothEnds, TwoThreadsTakeEveryChunkExactlyOnce) {
  constexpr std::int32_t kCount = 50000;
  ChunksFromBothEnds chunks(kCount);
  std::vector<int> takenBy(kCount, 0);  // each entry written by the one thread that took it
  std::vector<std::int32_t> fromBack;
  std::thread other([&] {
    // No step expression: takeLast itself sets chunk and ends the loop by returning false.
    for (std::int32_t chunk = 0; chunks.takeLast(chunk);) {
      takenBy[static_cast<std::size_t>(chunk)] += 2;
      fromBack.push_back(chunk);
    }
  });
  std::vector<std::int32_t> fromFront;
  for (std::int32_t chunk = 0; chunks.takeFirst(chunk);) {
    takenBy[static_cast<std::size_t>(chunk)] += 1;
    fromFront.push_back(chunk);
  }
  // Both fromBack and takenBy may be read only after the join, which orders the other thread's
  // writes before the checks.
  other.join();
  // The front took 0, 1, 2 ... and the back the rest, downwards from the last.
  for (std::size_t i = 0; i < fromFront.size(); ++i)
    ASSERT_EQ(fromFront[i], static_cast<std::int32_t>(i));
  for (std::size_t i = 0; i < fromBack.size(); ++i)
    ASSERT_EQ(fromBack[i], kCount - 1 - static_cast<std::int32_t>(i));
  ASSERT_EQ(fromFront.size() + fromBack.size(), static_cast<std::size_t>(kCount));
  // The sizes add up to 50000 takes, so if no entry is still 0, no chunk was taken twice either.
  for (std::int32_t chunk = 0; chunk < kCount; ++chunk)
    ASSERT_NE(takenBy[static_cast<std::size_t>(chunk)], 0) << chunk;
}

}  // namespace
}  // namespace tessaline::parallel
