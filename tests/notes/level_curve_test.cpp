/*
 * Checks the way from an amplitude to a note level: the linear and square-root curves, the
 * smallest amplitude that still gets a level above 0, and the gain factors that correct a level
 * for pitch bend. The bend tests call build() before they read a factor, the reference or a
 * corrected level.
 */
#include "notes/level_curve.h"

#include <gtest/gtest.h>

#include "notes/bend_gain_table.h"

namespace tessaline {
namespace {

TEST(LevelFromAmplitude, CurvesRoundHalfUpAtTheirBoundaries) {
  constexpr auto linear = MidiDevice::vornalyte;
  constexpr auto root = MidiDevice::sc8850;
  // The linear level is 127 * amplitude / max; the root level is the square root of 127 * 127 *
  // amplitude / max. With max 254000, 999 gives 0.4995 and level 0, while 1000 gives 0.5 and level
  // 1.
  const struct {
    const char* name;
    std::int32_t amplitude, maxAmplitude;
    MidiDevice device;
    int level;
  } cases[] = {
      {"silence, linear", 0, 1000, linear, 0},
      {"silence, root", 0, 1000, root, 0},
      {"loudest, linear, max 1", 1, 1, linear, 127},
      {"loudest, root, max 1", 1, 1, root, 127},
      {"loudest, linear, max 2^31-1", 2147483647, 2147483647, linear, 127},
      {"loudest, root, max 2^31-1", 2147483647, 2147483647, MidiDevice::msgs, 127},
      {"half, linear: 63.5 rounds up", 500, 1000, linear, 64},
      {"quarter, root: sqrt 4032.25 = 63.5", 250, 1000, root, 64},
      {"linear just below a half level", 999, 254000, linear, 0},
      {"linear exactly a half level", 1000, 254000, linear, 1},
      {"root of the SC-88 is the same curve", 250, 1000, MidiDevice::sc88, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(levelFromAmplitude(c.amplitude, c.maxAmplitude, c.device), c.level);
  }
}

TEST(QuietestSoundingAmplitude, SplitsSilentFromSoundingAmplitudes) {
  // Level 0.5 is reached at max / 254 on the linear curve and at max / 64516 on the root curve,
  // rounded up: 2147483647 / 254 is about 8454660.03, hence 8454661.
  const struct {
    std::int32_t maxAmplitude;
    MidiDevice device;
    std::int32_t quietest;
  } cases[] = {
      {1, MidiDevice::vornalyte, 1},
      {1, MidiDevice::sc88, 1},
      {254000, MidiDevice::vornalyte, 1000},  // 999 rounds to level 0, 1000 to 1 (see above)
      {1000, MidiDevice::sc8850, 1},          // sqrt(16.129) is already 4
      {2147483647, MidiDevice::vornalyte, 8454661},
      {2147483647, MidiDevice::msgs, 33287},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxAmplitude);
    const std::int32_t quietest = quietestSoundingAmplitude(c.maxAmplitude, c.device);
    EXPECT_EQ(quietest, c.quietest);
    EXPECT_GT(levelFromAmplitude(quietest, c.maxAmplitude, c.device), 0);
    EXPECT_EQ(levelFromAmplitude(quietest - 1, c.maxAmplitude, c.device), 0);
  }
}

TEST(BendGainTable, EntriesInterpolateBetweenTheMeasuredPoints) {
  BendGainTable table;
  table.build();
  // Between 8192 and 8704 the factor falls by 0.102 over 512 steps, so 8193 gives 1 - 0.102 / 512
  // = 0.99980078125.
  const struct {
    int bend;
    double factor;
  } cases[] = {{0, 1.6736},           {4096, 1.6736},         {4097, 1.6734615234375},
               {6144, 1.3586},        {8191, 1.000161328125}, {8192, 1.0},
               {8193, 0.99980078125}, {8704, 0.898},          {10240, 0.6435},
               {12287, 0.3791109375}, {12288, 0.379},         {16383, 0.379}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bend);
    EXPECT_EQ(table.factor(c.bend), c.factor);
  }
  EXPECT_EQ(table.reference(), 0.6435);

  // A second build() must leave the entries as they were, not add to them.
  BendGainTable again;
  again.build();
  again.build();
  for (int b = 0; b < kBendValues; ++b)
    ASSERT_EQ(again.factor(b), table.factor(b)) << b;
}

TEST(BendGainTable, CorrectedLevelOfTheLoudestAmplitude) {
  BendGainTable table;
  table.build();
  // These levels fit 127 * sqrt(reference / factor): at 8192 that is 127 * sqrt(0.6435 / 1), about
  // 101.9, hence 102. The result is not capped at 127, so factors below the reference reach 165.
  const struct {
    int bend;
    int level;
  } cases[] = {{0, 79}, {4096, 79}, {8192, 102}, {10240, 127}, {12288, 165}, {16383, 165}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bend);
    EXPECT_EQ(table.correctedLevel(1000, 1000, c.bend), c.level);
    EXPECT_EQ(table.correctedLevel(2147483647, 2147483647, c.bend), c.level);
  }
  int highest = 0;
  for (int b = 0; b < kBendValues; ++b)
    highest = std::max(highest, table.correctedLevel(7, 7, b));
  EXPECT_EQ(highest, 165);
}

}  // namespace
}  // namespace tessaline
