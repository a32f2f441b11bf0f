/*
 * Checks how frequency fields become whole pitches and how a frame table becomes a matrix with one
 * row per frame and one column per slot. Single fields come first, then tables built in one call.
 * Last, rows filled through kept logarithms are compared with a matrix built without them.
 */
#include "frames/pitch_matrix.h"

#include <gtest/gtest.h>

#include <climits>
#include <iterator>

#include "tests/support/dat_builder.h"

namespace tessaline {
namespace {

using testing::DatBuilder;
using testing::FrameBlock;

// The fraction is dropped toward zero: field 2616 gives about 179.995 and reads as 179, field 1
// about -228.7 and reads as -228. Zero and negative fields, which have no logarithm, share the
// pitch of field 1.
TEST(WholePitchOf, TruncatesAndReadsFieldsWithoutPitchAsOne) {
  const struct {
    std::int32_t field;
    std::int32_t pitch;
  } cases[] = {{4400, 207}, {2616, 179},     {1, kLowestWholePitch},       {0, -228},
               {-1, -228},  {INT_MIN, -228}, {INT_MAX, kHighestWholePitch}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(wholePitchOf(c.field), c.pitch);
  }
  EXPECT_EQ(kHighestWholePitch, 887);
}

TEST(BuildPitchMatrix, FillsTheChannelColumnsOfEveryFrame) {
  DatBuilder dat(3);
  for (int s = 0; s < 8; ++s)
    dat.set(2, s, 0, 4400);  // silent slots have a pitch too
  dat.set(0, 3, 500, 2616).set(1, 0, 500, 0).set(1, 5, 500, 8800);
  FrameBlock block(dat.frames());
  PitchMatrix pitches;
  buildPitchMatrix(block.table(), 6, pitches);

  ASSERT_EQ(pitches.rowCount(), 3u);
  EXPECT_EQ(pitches[0][3], 179);
  EXPECT_EQ(pitches[1][0], -228);
  EXPECT_EQ(pitches[1][5], 243);
  // Six channels were asked for, so columns 6 and 7 stay 0 although their slots hold 4400 too.
  EXPECT_EQ(pitches[2], (PitchMatrix::Row{207, 207, 207, 207, 207, 207, 0, 0}));
}

// One matrix goes from 40000 rows to none, so a row count left over from the earlier table would
// show.
TEST(BuildPitchMatrix, IsSizedFromTheFrameCountOfEachTable) {
  PitchMatrix pitches;
  std::vector<AnalysisFrame> frames(40000);
  frames.back().slots[0].frequency = 4400;
  FrameBlock longBlock(frames);
  buildPitchMatrix(longBlock.table(), 4, pitches);
  ASSERT_EQ(pitches.rowCount(), 40000u);
  EXPECT_EQ(pitches[39999][0], 207);

  FrameBlock empty({});
  buildPitchMatrix(empty.table(), 4, pitches);
  EXPECT_EQ(pitches.rowCount(), 0u);
}

TEST(FillPitchRows, TakesTheSamePitchesFromKeptLogarithms) {
  const std::int32_t fields[] = {4400,
                                 4401,
                                 2616,
                                 1,
                                 9,
                                 10,
                                 11,
                                 0,
                                 -5,
                                 199999,
                                 FrequencyLogs::kKeptFields - 1,
                                 FrequencyLogs::kKeptFields,
                                 INT_MAX,
                                 INT_MIN,
                                 123456,
                                 8800};
  const int frames = 64;
  DatBuilder dat(frames);
  // 3 and the 16 fields share no factor, so each slot meets each field within 16 frames, including
  // those on both sides of the kKeptFields limit.
  for (int f = 0; f < frames; ++f) {
    for (int s = 0; s < kSlotsPerFrame; ++s)
      dat.set(f, s, 100, fields[static_cast<std::size_t>(f * 3 + s) % std::size(fields)]);
  }
  FrameBlock block(dat.frames());
  PitchMatrix afresh;
  buildPitchMatrix(block.table(), kSlotsPerFrame, afresh);

  FrequencyLogs kept;
  ASSERT_TRUE(kept.prepare());
  PitchMatrix pitches;
  sizePitchMatrix(block.table(), pitches);
  // kept outlives the first round, so the second meets only fields that were already converted
  // through it.
  for (const char* round : {"filling the table", "from the table"}) {
    SCOPED_TRACE(round);
    fillPitchRows(block.table(), kSlotsPerFrame, pitches, 0, frames, kept);
    for (std::size_t f = 0; f < static_cast<std::size_t>(frames); ++f)
      ASSERT_EQ(pitches[f], afresh[f]) << "frame " << f;
  }
}

}  // namespace
}  // namespace tessaline
