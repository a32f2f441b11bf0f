/*
 * Builds small Standard MIDI Files byte by byte and checks what readMidiFile makes of them. The
 * helpers nest: track() wraps event bytes in a chunk, and file() puts a header in front of the
 * chunks with a track count that matches them. One test reads a well-formed file into its merged
 * event list, one expects an exact error text for each kind of damage, and one cuts a valid file
 * at every length.
 */
#include "report/midi_file_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessaline {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Always declares format 1; the division is stored high byte first, so 480 becomes 0x01, 0xE0.
Bytes header(std::uint8_t tracks, std::uint16_t division = 480) {
  return {'M',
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
          tracks,
          static_cast<std::uint8_t>(division >> 8),
          static_cast<std::uint8_t>(division & 0xFF)};
}

// Only the lowest of the four length bytes is filled in, so a body must stay below 256 bytes or
// the chunk would declare a wrong length.
Bytes track(const Bytes& events) {
  Bytes t{'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(events.size())};
  t.insert(t.end(), events.begin(), events.end());
  return t;
}

Bytes file(const std::vector<Bytes>& tracks, std::uint16_t division = 480) {
  Bytes f = header(static_cast<std::uint8_t>(tracks.size()), division);
  for (const Bytes& t : tracks)
    f.insert(f.end(), t.begin(), t.end());
  return f;
}

TEST(MidiFileReader, ReadsTicksTempoAndRunningStatusAcrossTracks) {
  const Bytes bytes = file({
      track({0x00, 0xB0, 0x0B, 0x40,  // tick 0: Expression 64, channel 0
             0x83, 0x60, 0x0B, 0x50,  // tick 480, running status: Expression 80
             0x00, 0xC0, 0x50,        // program change: one data byte
             0x10, 0x90, 0x45, 0x7F,  // tick 496: Note On 69
             0x00, 0xFF, 0x2F, 0x00}),
      track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // Set Tempo 500000
             0x00, 0xF0, 0x02, 0x7E, 0xF7,              // System Exclusive, then no running status
             0x88, 0x00, 0xE1, 0x00, 0x40,              // tick 1024: bend centre, channel 1
             0x00, 0xFF, 0x2F, 0x00}),
  });
  const MidiReadResult read = readMidiFile(bytes);
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.contents.division, 480);
  EXPECT_EQ(read.contents.microsecondsPerQuarter, 500000);
  const auto& events = read.contents.events;
  // Set Tempo and System Exclusive leave no entry in the list, so four events of the first track
  // and one of the second remain. The assertion stops the test before the indexing below could run
  // past the end.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[1].tick, 480);
  // The file has no status byte for this event; 0xB0 is carried over from the event before it.
  EXPECT_EQ(events[1].status, 0xB0);
  EXPECT_EQ(events[1].data2, 0x50);
  EXPECT_EQ(events[2].status, 0xC0);
  EXPECT_EQ(events[3].tick, 496);
  // Delta-times hold seven bits a byte: 0x88, 0x00 is 8 * 128 = 1024, counted from the start of
  // the second track.
  EXPECT_EQ(events[4].tick, 1024);
  EXPECT_EQ(events[4].channel(), 1);
  EXPECT_EQ(events[4].data2, 0x40);
}

TEST(MidiFileReader, RefusesMalformedFilesWithAReason) {
  const Bytes endOfTrack{0x00, 0xFF, 0x2F, 0x00};
  const struct {
    const char* name;
    Bytes bytes;
    const char* error;
  } cases[] = {
      {"empty", {}, "not a Standard MIDI File"},
      {"short header", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}, "the header is cut short"},
      {"format 2",
       {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 2, 0, 0, 1, 0xE0},
       "a MIDI file of format 2"},
      {"SMPTE timing", file({track(endOfTrack)}, 0xE728),
       "a MIDI file without ticks per quarter note"},
      {"missing track", header(2), "track 1 is missing"},
      {"track longer than the file",
       [&] {
         Bytes b = file({track(endOfTrack)});
         // Byte 21 is the low length byte: 14 header bytes, four of "MTrk", then the length in
         // bytes 18 to 21. The chunk now claims 40 bytes where four follow.
         b[21] = 40;
         return b;
       }(),
       "track 1 is cut short"},
      {"no End of Track", file({track({0x00, 0x90, 0x40, 0x7F})}),
       "track 1: a track without End of Track"},
      {"data byte without status", file({track({0x00, 0x40, 0x7F, 0x00, 0xFF, 0x2F, 0x00})}),
       "track 1: a data byte without a status"},
      {"five-byte delta", file({track({0x81, 0x81, 0x81, 0x81, 0x01, 0xFF, 0x2F, 0x00})}),
       "track 1: a delta-time is cut short or longer than four bytes"},
      {"cut message", file({track({0x00, 0x90, 0x40})}), "track 1: a channel message is cut short"},
      {"cut meta event", file({track({0x00, 0xFF, 0x01, 0x09, 'a'})}),
       "track 1: a meta event is cut short"},
      {"cut sysex", file({track({0x00, 0xF0, 0x09, 0x7E})}),
       "track 1: a System Exclusive message is cut short"},
      {"bytes after End of Track", file({track({0x00, 0xFF, 0x2F, 0x00, 0x00})}),
       "track 1: bytes follow End of Track"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readMidiFile(c.bytes).error, c.error);
  }
}

TEST(MidiFileReader, AnyPrefixOfAFileIsReadWithoutHarm) {
  const Bytes bytes = file({track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 0x40, 0x7F,
                                   0x10, 0x80, 0x40, 0x00, 0x00, 0xFF, 0x2F, 0x00})});
  // The header announces one track and the chunk length covers its End of Track, so each shorter
  // prefix lacks something declared and must give an error.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_NE(readMidiFile(std::span(bytes.data(), n)).error, "");
  }
  EXPECT_EQ(readMidiFile(bytes).error, "");
}

}  // namespace
}  // namespace tessaline
