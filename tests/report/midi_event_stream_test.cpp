#include "report/midi_event_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "report/midi_file_reader.h"

namespace tessaline {
namespace {

using EventKey = std::array<std::int64_t, 4>;

std::vector<EventKey> keysOf(const std::vector<MidiChannelEvent>& events) {
  std::vector<EventKey> keys;
  for (const MidiChannelEvent& e : events)
    keys.push_back({e.tick, e.status, e.data1, e.data2});
  return keys;
}

// Two tracks whose events interleave and meet at the same ticks, with running status, a System
// Exclusive message, a program change (one data byte), a tempo in the second track and a
// delta-time of two bytes.
std::vector<std::uint8_t> twoTracks() {
  return {
      'M',
      'T',
      'h',
      'd',
      0,
      0,
      0,
      6,
      0,
      1,
      0,
      2,
      0x01,
      0xE0,  // format 1, 2
             // tracks, 480
      'M',
      'T',
      'r',
      'k',
      0,
      0,
      0,
      24,
      0x00,
      0x90,
      60,
      100,  // tick 0 note on
      0x10,
      62,
      90,  // tick 16 running status
      0x00,
      0xF0,
      0x02,
      0x7E,
      0xF7,  // sysex clears running status
      0x81,
      0x00,
      0xC0,
      5,  // tick 144 program change
      0x00,
      0x80,
      60,
      0,  // tick 144 note off
      0x00,
      0xFF,
      0x2F,
      0x00,
      'M',
      'T',
      'r',
      'k',
      0,
      0,
      0,
      27,
      0x00,
      0xFF,
      0x51,
      0x03,
      0x07,
      0xA1,
      0x20,  // tempo 500000
      0x10,
      0xE1,
      0x00,
      0x40,  // tick 16 bend, after track 1's
      0x00,
      0xB1,
      0x0B,
      0x7F,  // tick 16 Expression
      0x70,
      0x91,
      0x40,
      0x7F,  // tick 128
      0x10,
      0x91,
      0x40,
      0x00,  // tick 144, after track 1's
      0x00,
      0xFF,
      0x2F,
      0x00,
  };
}

TEST(MidiEventStream, HandsOutWhatTheReaderReadsInTheSameOrder) {
  const auto file = twoTracks();
  const MidiReadResult read = readMidiFile(file);
  ASSERT_EQ(read.error, "");
  MidiEventStream stream(file);
  std::vector<MidiChannelEvent> streamed;
  while (const auto event = stream.next())
    streamed.push_back(*event);
  EXPECT_EQ(stream.error(), "");
  EXPECT_EQ(keysOf(streamed), keysOf(read.contents.events));
  EXPECT_EQ(streamed.size(), 8u);
  const MidiFileTiming timing = readMidiTiming(file);
  EXPECT_EQ(timing.error, "");
  EXPECT_EQ(timing.division, 480);
  EXPECT_EQ(timing.microsecondsPerQuarter, 500000);
}

// Every cut of the file, and every byte changed to each of a few values, is refused where the
// reader refuses it, and read to the same events where it reads it.
TEST(MidiEventStream, RefusesWhatTheReaderRefuses) {
  const auto whole = twoTracks();
  std::vector<std::vector<std::uint8_t>> variants;
  for (std::size_t size = 0; size < whole.size(); ++size)
    variants.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
  for (std::size_t at = 0; at < whole.size(); ++at) {
    for (const std::uint8_t value : {0x00, 0x7F, 0x80, 0xF4, 0xFF}) {
      variants.push_back(whole);
      variants.back()[at] = value;
    }
  }
  for (const auto& bytes : variants) {
    const MidiReadResult read = readMidiFile(bytes);
    MidiEventStream stream(bytes);
    std::vector<MidiChannelEvent> streamed;
    while (const auto event = stream.next())
      streamed.push_back(*event);
    ASSERT_EQ(stream.error().empty(), read.error.empty()) << read.error << " / " << stream.error();
    if (read.error.empty()) {
      EXPECT_EQ(keysOf(streamed), keysOf(read.contents.events));
    }
  }
}

}  // namespace
}  // namespace tessaline
