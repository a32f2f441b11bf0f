#include "report/rendered_frames.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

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

// A format 1 file of those events: a conductor track with a tempo, then channels 0 and 1 in one
// track and 2 and 3 in another, so that both tracks hold events at the same ticks; running status
// wherever a track repeats a status.
std::vector<std::uint8_t> splitsAndMovesFile() {
  const auto be = [](std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
      out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  const auto track = [&](std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& body) {
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    be(file, static_cast<std::uint32_t>(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
  };
  std::vector<std::uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3, 0x01, 0xE0};
  track(file, {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00});
  for (const int low : {0, 2}) {
    std::vector<std::uint8_t> body;
    std::int64_t tick = 0;
    std::uint8_t running = 0;
    for (const MidiChannelEvent& e : splitsAndMoves().events) {
      if (e.channel() != low && e.channel() != low + 1)
        continue;
      body.push_back(static_cast<std::uint8_t>(e.tick - tick));  // deltas below 128
      tick = e.tick;
      if (e.status != running)
        body.push_back(e.status);
      running = e.status;
      body.insert(body.end(), {e.data1, e.data2});
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    track(file, body);
  }
  return file;
}

// The read-back samples a file as its events stream past, never holding them all: it must give
// what sampling the whole list of events gives.
TEST(RenderedFrames, FromAStreamOfTheFileAsFromItsEvents) {
  const std::vector<std::uint8_t> file = splitsAndMovesFile();
  const MidiReadResult read = readMidiFile(file);
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.contents.events.size(), splitsAndMoves().events.size());
  const std::vector<std::int64_t> ticks{0, 16, 32, 48, 64};
  for (const int channels : {2, 4}) {
    SCOPED_TRACE(channels);
    const RenderedFrames whole = renderedFramesOf(read.contents, ticks, channels);
    MidiEventStream stream(file);
    const RenderedFrames streamed = renderedFramesOf(stream, ticks, channels);
    EXPECT_EQ(stream.error(), "");
    ASSERT_EQ(streamed.states.size(), whole.states.size());
    for (std::size_t i = 0; i < whole.states.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(streamed.states[i].note, whole.states[i].note);
      EXPECT_EQ(streamed.states[i].bend, whole.states[i].bend);
      EXPECT_EQ(streamed.states[i].expression, whole.states[i].expression);
    }
    ASSERT_EQ(streamed.starts.size(), whole.starts.size());
    for (std::size_t i = 0; i < whole.starts.size(); ++i) {
      SCOPED_TRACE(i);
      const NoteStart& a = streamed.starts[i];
      const NoteStart& b = whole.starts[i];
      EXPECT_EQ(std::tuple(a.frame, a.channel, a.note, a.heldNote, a.split, a.movedFrom),
                std::tuple(b.frame, b.channel, b.note, b.heldNote, b.split, b.movedFrom));
    }
  }
  // The packed states keep every value a file can hold.
  const RenderedFrames frames = renderedFramesOf(read.contents, ticks, 4);
  EXPECT_EQ(frames.at(2, 0).note, 72);
  EXPECT_EQ(frames.at(0, 1).bend, 0x44 << 7);
  EXPECT_EQ(frames.at(0, 0).expression, 100);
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
