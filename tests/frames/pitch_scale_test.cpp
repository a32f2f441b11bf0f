/*
 * Pins a scale of 36 steps per octave, three per semitone, on which field 4400 lies at 207, or 3 *
 * 69, and 8800 at 243.
 */
#include "frames/pitch_scale.h"

#include <gtest/gtest.h>

namespace tessaline {
namespace {

TEST(ThirdsFromFrequency, PlacesTheAsOnMultiplesOfThreeAndTruncatesDown) {
  const struct {
    std::int32_t field;
    int truncated;
  } cases[] = {{4400, 207},  {550, 99},   {1100, 135}, {2200, 171}, {8800, 243},
               {17600, 279}, {2616, 179}, {10, -109},  {1, -228},   {2147483647, 887}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(static_cast<int>(thirdsFromFrequency(c.field)), c.truncated);
  }
}

TEST(ThirdsFromFrequency, ExactValues) {
  EXPECT_DOUBLE_EQ(thirdsFromFrequency(4400), 207.0000000000001);
  // The comparison above tolerates four units in the last place, which admits 207.0 itself; this
  // one demands a value strictly above it.
  EXPECT_GT(thirdsFromFrequency(4400), 207.0);
  EXPECT_EQ(thirdsFromFrequency(10), -109.12894968688775);
  EXPECT_NEAR(thirdsFromFrequency(2616), 179.995, 0.001);
}

}  // namespace
}  // namespace tessaline
