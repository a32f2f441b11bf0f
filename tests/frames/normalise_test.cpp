#include "frames/normalise.h"

#include <gtest/gtest.h>

#include "tests/support/dat_builder.h"

namespace tessaline {
namespace {

using testing::DatBuilder;
using testing::FrameBlock;

TEST(NormaliseFrames, ThresholdIsOne256thOfTheLoudestAmplitude) {
  const struct {
    std::int32_t loudest;
    std::int32_t kept;     // the smallest amplitude that stays
    std::int32_t dropped;  // the largest amplitude that becomes 0, or -1 if none
  } cases[] = {{255, 0, -1}, {256, 1, 0}, {1000, 3, 2}, {2147483647, 8388607, 8388606}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loudest);
    DatBuilder dat;
    dat.set(0, 0, c.loudest, 4400).set(0, 1, c.kept, 4400).set(1, 2, c.dropped, 4400);
    FrameBlock block(dat.frames());
    EXPECT_EQ(normaliseFrames(block.table(), 6, 6), c.loudest);
    EXPECT_EQ(block[0].slots[1].amplitude, c.kept);
    EXPECT_EQ(block[1].slots[2].amplitude, 0);
    EXPECT_EQ(block[1].slots[2].frequency, 4400);  // frequencies are never changed
  }
}

TEST(NormaliseFrames, SilentOrNegativeFilesHaveMaximumOne) {
  DatBuilder dat;
  dat.set(0, 0, -50, 100).set(0, 6, -7, 100).set(1, 1, 0, 100);
  FrameBlock block(dat.frames());
  EXPECT_EQ(normaliseFrames(block.table(), 6, 6), 1);
  EXPECT_EQ(block[0].slots[0].amplitude, 0);   // below threshold 0, inside the channels
  EXPECT_EQ(block[0].slots[6].amplitude, -7);  // beyond the channels: as read
}

TEST(NormaliseFrames, SilencesSlotsFromTheVoiceCountAndLeavesSlotsBeyondTheChannels) {
  DatBuilder dat;
  for (int s = 0; s < 8; ++s)
    dat.set(0, s, 500 + s, 1000 + s);
  dat.set(1, 7, 100000, 1);  // the loudest lies beyond the channels and still sets the maximum
  FrameBlock block(dat.frames());
  EXPECT_EQ(normaliseFrames(block.table(), 4, 6), 100000);
  for (int s = 0; s < 8; ++s) {
    SCOPED_TRACE(s);
    const PartialEntry& entry = block[0].slots[static_cast<std::size_t>(s)];
    EXPECT_EQ(entry.amplitude, s < 4 || s >= 6 ? 500 + s : 0);
    EXPECT_EQ(entry.frequency, 1000 + s);
  }
  EXPECT_EQ(block[1].slots[7].amplitude, 100000);
}

TEST(NormaliseFrames, AnEmptyTableHasMaximumOne) {
  FrameBlock block({});
  EXPECT_EQ(normaliseFrames(block.table(), 6, 6), 1);
}

}  // namespace
}  // namespace tessaline
