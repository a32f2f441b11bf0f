#include "report/rendered_frames.h"

#include <gtest/gtest.h>

namespace tessaline {
namespace {

MidiChannelEvent event(std::int64_t tick, std::uint8_t status, std::uint8_t data1,
                       std::uint8_t data2) {
  return {tick, status, data1, data2};
}

TEST(FrameTicks, FollowTheChannelTracksCarry) {
  const struct {
    const char* name;
    double tempo;
    int timeBase;
    std::vector<std::int64_t> ticks;
  } cases[] = {
      {"whole ticks", 120.0, 480, {1920, 1936, 1952, 1968}},
      {"a third of a tick carried", 100.0, 480, {1000, 1013, 1026, 1040, 1053, 1066, 1080}},
      {"a fifth of a tick a frame", 30.0, 24, {50, 50, 50, 50, 50, 51, 51}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frameTicks(static_cast<int>(c.ticks.size()), c.tempo, c.timeBase, c.ticks[0]),
              c.ticks);
  }
  EXPECT_TRUE(frameTicks(0, 120.0, 480, 1920).empty());
}

// Frames of 16 ticks from tick 0: channel 0 splits from note 60 to note 72 at frame 2; channel 1
// plays note 64 bent up 1.5 semitones and falls silent at frame 2, where channel 2 takes the same
// pitch over; channel 3 starts a note after a silence, over its held note.
MidiFileContents splitsAndMoves() {
  MidiFileContents midi;
  midi.division = 480;
  midi.events = {
      event(0, 0xE0, 0x00, 0x40),
      event(0, 0xB0, 11, 100),
      event(0, 0x90, 60, 127),
      event(0, 0xE1, 0x00, 0x44),
      event(0, 0xB1, 11, 90),
      event(0, 0x91, 64, 127),
      event(0, 0xE3, 0x00, 0x40),
      event(0, 0xB3, 11, 80),
      event(0, 0x93, 50, 127),
      event(16, 0xB3, 11, 0),  // channel 3 silent from frame 1, its note still held
      event(32, 0x90, 60, 0),
      event(32, 0xE0, 0x00, 0x40),
      event(32, 0xB0, 11, 101),
      event(32, 0x90, 72, 127),  // the split
      event(32, 0xB1, 11, 0),    // channel 1 falls silent
      event(32, 0xE2, 0x00, 0x40),
      event(32, 0xB2, 11, 90),
      event(32, 0x92, 65, 127),  // channel 2 goes on at 65.5 semitones
      event(48, 0x93, 50, 0),
      event(48, 0xE3, 0x00, 0x40),
      event(48, 0xB3, 11, 70),
      event(48, 0x93, 55, 127),  // channel 3: a new note after a silence
      event(100, 0x90, 72, 0),   // after the last frame: never sampled
  };
  return midi;
}

TEST(RenderedFrames, SampleEveryChannelAfterTheEventsOfItsFrame) {
  const RenderedFrames frames = renderedFramesOf(splitsAndMoves(), {0, 16, 32, 48}, 4);
  ASSERT_EQ(frames.frameCount, 4);
  EXPECT_EQ(frames.at(1, 0).note, 60);
  EXPECT_EQ(frames.at(2, 0).note, 72);
  EXPECT_TRUE(frames.at(3, 0).sounding());
  EXPECT_DOUBLE_EQ(frames.at(0, 1).semitones(), 64.0 + 512 * 24.0 / 8192.0);
  EXPECT_FALSE(frames.at(2, 1).sounding());
  EXPECT_EQ(frames.at(2, 1).note, 64);  // held at Expression 0
  EXPECT_FALSE(frames.at(1, 2).sounding());
  EXPECT_EQ(frames.at(1, 3).note, 50);
  EXPECT_FALSE(frames.at(1, 3).sounding());
}

TEST(RenderedFrames, TellSplitsHeldNotesAndMoves) {
  const RenderedFrames frames = renderedFramesOf(splitsAndMoves(), {0, 16, 32, 48}, 4);
  struct Expected {
    int frame, channel, note, heldNote;
    bool split;
    int movedFrom;
  };
  const Expected expected[] = {
      {0, 0, 60, kNoNote, false, -1}, {0, 1, 64, kNoNote, false, -1},
      {0, 3, 50, kNoNote, false, -1}, {2, 0, 72, 60, true, -1},
      {2, 2, 65, kNoNote, false, 1},  {3, 3, 55, 50, false, -1},
  };
  ASSERT_EQ(frames.starts.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const NoteStart& s = frames.starts[i];
    EXPECT_EQ(s.frame, expected[i].frame);
    EXPECT_EQ(s.channel, expected[i].channel);
    EXPECT_EQ(s.note, expected[i].note);
    EXPECT_EQ(s.heldNote, expected[i].heldNote);
    EXPECT_EQ(s.split, expected[i].split);
    EXPECT_EQ(s.movedFrom, expected[i].movedFrom);
  }
}

TEST(RenderedFrames, IgnoreChannelsBeyondTheConversion) {
  MidiFileContents midi = splitsAndMoves();
  midi.events.push_back(event(0, 0x99, 40, 127));
  const RenderedFrames frames = renderedFramesOf(midi, {0, 16}, 2);
  EXPECT_EQ(frames.states.size(), 4u);
  EXPECT_EQ(frames.starts.size(), 2u);
}

}  // namespace
}  // namespace tessaline
