#include "smf/channel_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/dat_builder.h"

namespace tessaline {
namespace {

using testing::DatBuilder;
using testing::FrameBlock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kLeadIn = 1104;  // built-in settings: start time 1920, time base 480

// One decoded event of a stream: its delta-time and its three bytes (every event of the stream has
// its own status byte).
struct Event {
  std::int64_t delta;
  std::uint8_t status, data1, data2;
  bool operator==(const Event&) const = default;
};

void PrintTo(const Event& e, std::ostream* os) {
  *os << "{" << e.delta << ", " << std::hex << int{e.status} << " " << int{e.data1} << " "
      << int{e.data2} << std::dec << "}";
}

Event noteOn(int channel, int note, std::int64_t delta = 0) {
  return {delta, static_cast<std::uint8_t>(0x90 + channel), static_cast<std::uint8_t>(note), 0x7F};
}
Event noteOff(int channel, int note, std::int64_t delta = 0) {
  return {delta, static_cast<std::uint8_t>(0x90 + channel), static_cast<std::uint8_t>(note), 0};
}
Event bend(int channel, int value, std::int64_t delta = 0) {
  return {delta, static_cast<std::uint8_t>(0xE0 + channel), static_cast<std::uint8_t>(value & 0x7F),
          static_cast<std::uint8_t>(value >> 7)};
}
Event expression(int channel, int level, std::int64_t delta = 0) {
  return {delta, static_cast<std::uint8_t>(0xB0 + channel), 0x0B, static_cast<std::uint8_t>(level)};
}

// Decodes a stream; delta-times carried by empty Text events (FF 01 00) are added to the next
// event.
std::vector<Event> decode(const Bytes& bytes) {
  std::vector<Event> events;
  std::int64_t carried = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::int64_t delta = 0;
    while (bytes.at(at) & 0x80)
      delta = delta << 7 | (bytes.at(at++) & 0x7F);
    delta = delta << 7 | bytes.at(at++);
    const Event e{carried + delta, bytes.at(at), bytes.at(at + 1), bytes.at(at + 2)};
    at += 3;
    if (e.status == 0xFF) {
      EXPECT_EQ(e.data1, 0x01);
      EXPECT_EQ(e.data2, 0x00);
      carried += delta;
    } else {
      events.push_back(e);
      carried = 0;
    }
  }
  return events;
}

// One channel's frames and note starts, and the tables a conversion would hand the stream.
class ChannelStream : public ::testing::Test {
 protected:
  static constexpr int kChannel = 2;
  static constexpr std::int32_t kMax = 127;  // so that amplitude = level on the linear curve

  ChannelStream() { gains_.build(); }

  // Channel kChannel sounds at level (linear curve) and frequency field over [first, last].
  void sound(int first, int last, int level, std::int32_t field = 2620) {
    dat_.steady(kChannel, first, last, level, field);
  }
  void startNote(int frame, int note) { starts_[static_cast<std::size_t>(frame)][kChannel] = note; }

  void resize(int frames) {
    dat_ = DatBuilder(frames);
    starts_.reset(static_cast<std::size_t>(frames));
  }

  // Runs the stream over the frames set up; returns its bytes and leaves its result in returned_.
  Bytes run(MidiDevice device = MidiDevice::vornalyte, int timeBase = 480, double tempo = 120.0,
            std::int64_t pendingTicks = kLeadIn, std::int32_t maxAmplitude = kMax) {
    FrameBlock block(dat_.frames());
    ChannelStreamContext context{
        block.table(), maxAmplitude, starts_, device,
        tempo,         timeBase,     gains_,  noteFrequency(kInitialReferenceNote),
        *logs_};
    if (reference_ != 0)
      context.referenceFrequency = reference_;
    SmfImage image;
    returned_ = writeChannelEvents(context, kChannel, image, pendingTicks);
    reference_ = context.referenceFrequency;
    return {image.bytes().begin(), image.bytes().end()};
  }
  std::vector<Event> events(MidiDevice device = MidiDevice::vornalyte, int timeBase = 480,
                            double tempo = 120.0) {
    return decode(run(device, timeBase, tempo));
  }

  DatBuilder dat_{30};
  NoteStartMatrix starts_ = [] {
    NoteStartMatrix m;
    m.reset(30);
    return m;
  }();
  BendGainTable gains_;
  const FrequencyLogs* logs_ = &kUnkeptLogs;
  std::int64_t returned_ = -1;
  double reference_ = 0;  // 0: the stream's own starting value
};

TEST(NoteFrequency, IsEqualTemperedFromNote69At440Hz) {
  // The power is taken first, so 440 Hz comes out a few ulps high.
  EXPECT_EQ(noteFrequency(69), 440.00000000000131);
  EXPECT_NEAR(noteFrequency(81), 880.0, 1e-11);
  EXPECT_DOUBLE_EQ(noteFrequency(0), 8.175798915643707);
  EXPECT_NEAR(noteFrequency(60), 261.6255653, 1e-6);
}

// The power is the exact power rounded once, whatever the system's pow does; the products
// below were computed with exact rational arithmetic.
TEST(NoteFrequency, IsTheSameOnEverySystem) {
  const struct {
    int note;
    double hertz;
  } cases[] = {
      {-128, 0.005029717360120668}, {-77, 0.09570201073773145}, {-1, 7.716926582126939},
      {1, 8.661957218027252},       {12, 16.35159783128742},    {57, 220.00000000000054},
      {100, 2637.0204553029707},    {113, 5587.6517029280885},  {127, 12543.853951416046},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(noteFrequency(c.note), c.hertz);
  }
}

TEST(BendFromFrequency, CoversTwoOctavesEitherWay) {
  const double c4 = noteFrequency(60);
  const struct {
    const char* name;
    double frequency;
    double reference;
    int bend;
  } cases[] = {
      {"at the note", c4, c4, 8192},
      {"440 Hz against note 69, a hair below its computed frequency", 4400 / 10.0,
       noteFrequency(69), 8192},
      {"262.0 Hz against note 60", 262.0, c4, 8199},
      {"one semitone up", noteFrequency(61), c4, 8532},
      {"one semitone down", noteFrequency(59), c4, 7851},
      {"one octave up: one below the symmetric 12288", 2 * c4, c4, 12287},
      {"one octave down", c4 / 2, c4, 4096},
      {"two octaves up", 4 * c4, c4, 16383},
      {"two octaves down", c4 / 4, c4, 0},
      {"far above", 100000.0, c4, 16383},
      {"far below", 0.1, c4, 0},
      {"frequency 0", 0.0, c4, 0},
      {"negative frequency", -440.0, c4, 0},
      {"reference of a very low note", 440.0, noteFrequency(-100000), 16383},
      {"reference of a very high note", 440.0, noteFrequency(100000), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bendFromFrequency(c.frequency, c.reference), c.bend);
  }
}

TEST_F(ChannelStream, WritesTheHandCheckedTrackOfOneNote) {
  startNote(0, 60);
  sound(10, 19, 64, 2620);  // 262.0 Hz: bend 8199
  Bytes expected = {
      0x89, 0x70, 0xE2, 0x07, 0x40,  // frame 10, lead-in + 160: Pitch Bend 8199
      0x00, 0xB2, 0x0B, 0x40,        // Expression 64
      0x00, 0x92, 0x3C, 0x7F,        // Note On 60
  };
  for (int f = 11; f <= 19; ++f)
    expected.insert(expected.end(), {0x10, 0xE2, 0x07, 0x40});      // Pitch Bend 8199 a frame
  expected.insert(expected.end(), {0x10, 0xB2, 0x0B, 0x00});        // frame 20: Expression 0
  expected.insert(expected.end(), {0x81, 0x20, 0x92, 0x3C, 0x00});  // 160 later: Note Off 60
  EXPECT_EQ(run(), expected);
  EXPECT_EQ(returned_, 0);
}

TEST_F(ChannelStream, OrdersBendAndExpressionByTheLevelsDirection) {
  const struct {
    const char* name;
    int first, second;
    std::vector<Event> secondFrame;
  } cases[] = {
      {"rising: bent, then louder", 80, 90, {bend(kChannel, 8199, 16), expression(kChannel, 90)}},
      {"falling: quieter, then bent", 90, 80, {expression(kChannel, 80, 16), bend(kChannel, 8199)}},
      {"steady: bend only", 80, 80, {bend(kChannel, 8199, 16)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resize(2);
    startNote(0, 60);
    sound(0, 0, c.first);
    sound(1, 1, c.second);
    std::vector<Event> expected = {bend(kChannel, 8199, kLeadIn), expression(kChannel, c.first),
                                   noteOn(kChannel, 60)};
    expected.insert(expected.end(), c.secondFrame.begin(), c.secondFrame.end());
    expected.push_back(noteOff(kChannel, 60, 16));
    EXPECT_EQ(events(), expected);
  }
}

TEST_F(ChannelStream, SilentFrameBetweenTwoNotesSendsOneExpressionZero) {
  resize(12);
  startNote(0, 60);
  sound(0, 4, 100, 2620);
  startNote(6, 64);  // frames 5 silent, next run from 6
  sound(6, 9, 100, 3296);
  EXPECT_EQ(events(), (std::vector<Event>{
                          bend(kChannel, 8199, kLeadIn), expression(kChannel, 100),
                          noteOn(kChannel, 60),  // frame 0
                          bend(kChannel, 8199, 16), bend(kChannel, 8199, 16),
                          bend(kChannel, 8199, 16), bend(kChannel, 8199, 16),  // frames 1..4
                          expression(kChannel, 0, 16),                         // frame 5
                          noteOff(kChannel, 60, 16), bend(kChannel, 8192),
                          expression(kChannel, 100), noteOn(kChannel, 64),  // frame 6
                          bend(kChannel, 8192, 16), bend(kChannel, 8192, 16),
                          bend(kChannel, 8192, 16),     // frames 7..9
                          expression(kChannel, 0, 16),  // frame 10
                          noteOff(kChannel, 64, 32),    // after frame 11
                      }));
}

TEST_F(ChannelStream, NoteStartInsideARunSwitchesNotesInOneFrame) {
  const struct {
    const char* name;
    int levelAfterSplit;
    std::vector<Event> splitFrame;
  } cases[] = {
      {"same level", 100, {noteOff(kChannel, 60, 16), bend(kChannel, 4104), noteOn(kChannel, 72)}},
      {"louder: the largest frame, 15 bytes after its delta-time",
       110,
       {noteOff(kChannel, 60, 16), bend(kChannel, 4104), expression(kChannel, 110),
        noteOn(kChannel, 72)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resize(3);
    startNote(0, 60);
    sound(0, 0, 100, 2620);
    startNote(1, 72);  // bend 2620 against note 72: one octave down, a little above
    sound(1, 2, c.levelAfterSplit, 2620);
    std::vector<Event> expected = {bend(kChannel, 8199, kLeadIn), expression(kChannel, 100),
                                   noteOn(kChannel, 60)};
    expected.insert(expected.end(), c.splitFrame.begin(), c.splitFrame.end());
    expected.push_back(bend(kChannel, 4104, 16));
    expected.push_back(noteOff(kChannel, 72, 16));
    EXPECT_EQ(events(), expected);
  }
}

TEST_F(ChannelStream, OnlyTheLastOfSeveralWaitingNotesPlays) {
  resize(8);
  startNote(0, 60);
  sound(0, 2, 100, 2620);
  startNote(3, 62);  // never sounds
  startNote(5, 64);
  sound(6, 6, 100, 2620);
  EXPECT_EQ(events(), (std::vector<Event>{
                          bend(kChannel, 8199, kLeadIn),
                          expression(kChannel, 100),
                          noteOn(kChannel, 60),
                          bend(kChannel, 8199, 16),
                          bend(kChannel, 8199, 16),  // frames 0..2
                          noteOff(kChannel, 60, 16),
                          expression(kChannel, 0),  // frame 3: the note ends, then the silence
                          bend(kChannel, 6835, 48),
                          expression(kChannel, 100),
                          noteOn(kChannel, 64),         // frame 6
                          expression(kChannel, 0, 16),  // frame 7
                          noteOff(kChannel, 64, 16),
                      }));
  EXPECT_EQ(reference_, noteFrequency(64));
}

TEST_F(ChannelStream, ChannelThatNeverSoundsCarriesItsWholeTimeline) {
  startNote(5, 60);  // a note that never sounds leaves no event
  EXPECT_TRUE(run().empty());
  EXPECT_EQ(returned_, kLeadIn + 30 * 16);
  EXPECT_TRUE(run(MidiDevice::vornalyte, 480, 100.0).empty());
  EXPECT_EQ(returned_, kLeadIn + 10 * 40);  // 13 1/3 ticks a frame
}

TEST_F(ChannelStream, TickCarrySpreadsFractionalFramesWithoutDrift) {
  const struct {
    int timeBase;
    double tempo;
    std::vector<std::int64_t> deltas;  // between the Pitch Bends of frames 0, 1, 2, ...
  } cases[] = {
      {480, 120.0, {16, 16, 16, 16, 16, 16}},
      {480, 100.0, {13, 13, 14, 13, 13, 14}},
      {24, 30.0, {0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},  // 0.2 ticks a frame
      {32767, 1000.0, {9101, 9102, 9102}},         // 9101.94... a frame
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.timeBase << " " << c.tempo);
    const int frames = static_cast<int>(c.deltas.size()) + 1;
    resize(frames);
    startNote(0, 60);
    sound(0, frames - 1, 100);
    std::vector<std::int64_t> deltas;  // of the Pitch Bends after frame 0's
    for (const Event& e : events(MidiDevice::vornalyte, c.timeBase, c.tempo)) {
      if ((e.status & 0xF0) == 0xE0)
        deltas.push_back(e.delta);
    }
    ASSERT_FALSE(deltas.empty());
    deltas.erase(deltas.begin());
    EXPECT_EQ(deltas, c.deltas);
  }
}

TEST_F(ChannelStream, BendGainCorrectionOnlyForTheDeviceThatNeedsIt) {
  const struct {
    const char* name;
    MidiDevice device;
    std::int32_t field;  // against note 69
    int bend;
    int level;
  } cases[] = {
      {"SC-88, no bend", MidiDevice::sc88, 4400, 8192, 102},
      {"SC-88, six semitones up: neutral", MidiDevice::sc88, 6224, 10240, 127},
      {"SC-88, an octave up, 165 capped", MidiDevice::sc88, 8801, 12288, 127},
      {"SC-88, two octaves up, 165 capped", MidiDevice::sc88, 17600, 16383, 127},
      {"SC-88, an octave down", MidiDevice::sc88, 2200, 4096, 79},
      {"SC-8850 is not corrected", MidiDevice::sc8850, 4400, 8192, 127},
      {"MSGS is not corrected", MidiDevice::msgs, 8801, 12288, 127},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resize(1);
    startNote(0, 69);
    sound(0, 0, 1000, c.field);
    const auto bytes = run(c.device, 480, 120.0, kLeadIn, 1000);  // the loudest amplitude
    EXPECT_EQ(decode(bytes),
              (std::vector<Event>{bend(kChannel, c.bend, kLeadIn), expression(kChannel, c.level),
                                  noteOn(kChannel, 69), noteOff(kChannel, 69, 16)}));
  }
}

TEST_F(ChannelStream, SoundingFrameWithoutFrequencyBendsToTheBottom) {
  resize(2);
  startNote(0, 60);
  sound(0, 0, 100, 0);
  sound(1, 1, 100, -50);
  EXPECT_EQ(events(), (std::vector<Event>{bend(kChannel, 0, kLeadIn), expression(kChannel, 100),
                                          noteOn(kChannel, 60), bend(kChannel, 0, 16),
                                          noteOff(kChannel, 60, 16)}));
}

TEST_F(ChannelStream, NoteBelowZeroSoundsAsNoteZeroAndBendsFromIt) {
  // A partial of 6 to 9 Hz gets a negative note number; its low seven bits would be a high note.
  for (const int note : {-1, -3}) {
    SCOPED_TRACE(note);
    resize(1);
    startNote(0, note);
    sound(0, 0, 100, 70);  // 7.0 Hz, a little below note 0 (8.18 Hz)
    const int bendFromNoteZero = bendFromFrequency(7.0, noteFrequency(0));
    EXPECT_EQ(events(), (std::vector<Event>{bend(kChannel, bendFromNoteZero, kLeadIn),
                                            expression(kChannel, 100), noteOn(kChannel, 0),
                                            noteOff(kChannel, 0, 16)}));
    EXPECT_EQ(reference_, noteFrequency(0)) << "the next channel bends from note 0 too";
  }
}

TEST_F(ChannelStream, ReferenceFrequencyPassesFromChannelToChannel) {
  resize(2);
  sound(0, 1, 100, 4400);  // no note start in this channel
  EXPECT_EQ(events(), (std::vector<Event>{bend(kChannel, 8192, kLeadIn), expression(kChannel, 100),
                                          bend(kChannel, 8192, 16)}))
      << "a conversion starts centred on 440 Hz";
  EXPECT_EQ(returned_, 16);

  reference_ = noteFrequency(57);  // an earlier channel's last note started
  EXPECT_EQ(events(), (std::vector<Event>{bend(kChannel, 12287, kLeadIn), expression(kChannel, 100),
                                          bend(kChannel, 12287, 16)}));

  startNote(1, 81);  // the waiting note takes over the reference at its start frame
  sound(1, 1, 0);
  EXPECT_EQ(events(), (std::vector<Event>{bend(kChannel, 12287, kLeadIn), expression(kChannel, 100),
                                          expression(kChannel, 0, 16)}));
  EXPECT_EQ(reference_, noteFrequency(81));
}

TEST_F(ChannelStream, NoteStartTableShorterThanTheFramesHoldsNoMoreStarts) {
  resize(3);
  starts_.reset(1);
  startNote(0, 69);
  sound(0, 2, 100, 4400);
  EXPECT_EQ(decode(run()).back(), noteOff(kChannel, 69, 16));
  starts_.reset(0);
  EXPECT_EQ(decode(run()).size(), 4u);  // bend, expression, bend, bend: no note
}

TEST_F(ChannelStream, DeltaTimesBeyondTheFormatAreSplit) {
  resize(1);
  startNote(0, 69);
  sound(0, 0, 100, 4400);
  const std::int64_t leadIn = std::int64_t{0x0FFFFFFF} * 2 + 5;
  const Bytes bytes = run(MidiDevice::vornalyte, 480, 120.0, leadIn);
  const Bytes head = {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00,  // 0x0FFFFFFF: empty Text
                      0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00,  // 0x0FFFFFFF: empty Text
                      0x05, 0xE2, 0x00, 0x40};                   // 5: Pitch Bend 8192
  ASSERT_GE(bytes.size(), head.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(head.size())), head);

  // A silent channel hands a timeline beyond 32 bits back whole.
  resize(4);
  run(MidiDevice::vornalyte, 480, 120.0, std::int64_t{1} << 33);
  EXPECT_EQ(returned_, (std::int64_t{1} << 33) + 4 * 16);
}

}  // namespace
}  // namespace tessaline

namespace tessaline {
namespace {

// The reference a channel hands on is found beforehand exactly as writing the channel leaves it,
// so that channels can be written independently.
TEST_F(ChannelStream, ReferenceAfterChannelIsWhatWritingItLeaves) {
  const struct {
    const char* name;
    std::vector<std::pair<int, int>> starts;  // frame, note
    bool sounds;
  } cases[] = {
      {"no note start: the value it was given", {}, true},
      {"the last of several note starts", {{0, 60}, {12, 72}, {20, 64}}, true},
      {"a note that never sounds still moves it", {{3, 60}, {25, 67}}, false},
      {"a note below 0 counts as note 0", {{4, -3}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resize(30);
    if (c.sounds)
      sound(2, 22, 90);
    for (const auto& [frame, note] : c.starts)
      startNote(frame, note);
    reference_ = noteFrequency(50);
    FrameBlock block(dat_.frames());
    const ChannelStreamContext context{block.table(), kMax, starts_, MidiDevice::vornalyte,
                                       120.0,         480,  gains_,  reference_};
    const double predicted = referenceAfterChannel(context, kChannel);
    run();
    EXPECT_EQ(predicted, reference_);
  }
}

// A frame's bend is the one its frequency (field / 10.0) gets against the note's frequency: at
// the reference, a field either side of it, and at both ends of the bend range.
TEST_F(ChannelStream, EveryFieldBendsAsItsFrequencyDoes) {
  for (const int note : {-3, 1, 45, 60, 69, 127}) {  // a note below 0 sounds as note 0
    SCOPED_TRACE(note);
    const double reference = noteFrequency(std::max(note, 0));
    const auto atReference = static_cast<std::int32_t>(reference * 10.0);
    std::vector<std::int32_t> fields = {1, 2147483647};
    for (const std::int32_t centre : {atReference, atReference / 4, atReference * 4}) {
      for (std::int32_t d = -2; d <= 2; ++d)
        fields.push_back(std::max(centre + d, 1));
    }
    const int frames = static_cast<int>(fields.size());
    resize(frames);
    for (int f = 0; f < frames; ++f)
      dat_.set(f, kChannel, 100, fields[static_cast<std::size_t>(f)]);
    startNote(0, note);
    std::vector<int> bends;
    for (const Event& e : events()) {
      if ((e.status & 0xF0) == 0xE0)
        bends.push_back(e.data1 | e.data2 << 7);
    }
    ASSERT_EQ(bends.size(), fields.size());
    for (std::size_t f = 0; f < fields.size(); ++f)
      EXPECT_EQ(bends[f], bendFromFrequency(fields[f] / 10.0, reference)) << "field " << fields[f];
  }
}

// Logarithms kept from earlier frames (or an earlier run) must give the very bends worked out
// afresh: below and above the reference, at its bend limits, and past the fields a table keeps.
TEST_F(ChannelStream, KeptLogarithmsGiveTheSameEvents) {
  const std::int32_t fields[] = {2619,
                                 2620,
                                 2621,
                                 2500,
                                 2750,
                                 650,
                                 10480,
                                 30,
                                 1,
                                 9,
                                 10,
                                 11,
                                 40000,
                                 FrequencyLogs::kKeptFields - 1,
                                 FrequencyLogs::kKeptFields,
                                 2147483647};
  const int frames = 3 * static_cast<int>(std::size(fields));
  resize(frames);
  for (int f = 0; f < frames; ++f)
    dat_.set(f, kChannel, 40 + f % 80, fields[static_cast<std::size_t>(f) % std::size(fields)]);
  startNote(0, 60);
  startNote(frames / 2, 45);
  const Bytes afresh = run();

  FrequencyLogs kept;
  ASSERT_TRUE(kept.prepare());
  logs_ = &kept;
  for (const char* round : {"filling the table", "from the table"}) {
    SCOPED_TRACE(round);
    reference_ = 0;
    EXPECT_EQ(run(), afresh);
  }
}

}  // namespace
}  // namespace tessaline
