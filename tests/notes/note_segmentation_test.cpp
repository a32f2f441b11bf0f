#include "notes/note_segmentation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/dat_builder.h"
#include "tests/support/literal_segmentation.h"

namespace tessaline {
namespace {

using testing::DatBuilder;
using testing::FrameBlock;

constexpr std::int32_t kLoud = 1000;  // every test's maximum amplitude
constexpr int kPaddingFrames = static_cast<int>(kFrameTablePadding / kFrameBytes);

// Frequency fields of the lowest notes, where a tenth of a hertz is a large step.
constexpr std::int32_t kFieldNote0 = 86;
constexpr std::int32_t kFieldNoteMinus1 = 77;
constexpr std::int32_t kFieldNoteMinus11 = 41;
constexpr std::int32_t kFieldNoteMinus12 = 40;
constexpr std::int32_t kFieldNoteMinus48 = 5;

// A frequency field in the middle of note n's band (n >= 1), clear of truncation.
std::int32_t fieldOf(int note) {
  return static_cast<std::int32_t>(std::lround(4400.0 * std::pow(2.0, (note - 68.5) / 12.0)));
}

struct NoteStart {
  int frame, channel, note;
  bool operator==(const NoteStart&) const = default;
};

void PrintTo(const NoteStart& s, std::ostream* out) {
  *out << "[" << s.frame << "][" << s.channel << "]=" << s.note;
}

std::vector<NoteStart> noteStartsOf(const NoteStartMatrix& matrix) {
  std::vector<NoteStart> starts;
  for (std::size_t f = 0; f < matrix.rowCount(); ++f) {
    for (int c = 0; c < kSlotsPerFrame; ++c) {
      if (const int note = matrix[f][static_cast<std::size_t>(c)]; note != 0)
        starts.push_back({static_cast<int>(f), c, note});
    }
  }
  return starts;
}

// Column c of the occupancy table as '0'/'1' characters, one per row.
std::string occupancyColumn(const OccupancyMatrix& occupancy, int c) {
  std::string column;
  for (std::size_t f = 0; f < occupancy.rowCount(); ++f)
    column += occupancy.taken(f, c) ? '1' : '0';
  return column;
}

std::string runOf(char flag, int rows) {
  return std::string(static_cast<std::size_t>(rows), flag);
}

// A frame table and the tables it is segmented into, which start with stale entries from an
// earlier, longer run.
struct Segmented {
  FrameBlock block;
  FrameBlock original;  // the frames as they were before segmenting
  NoteStartMatrix noteStarts;
  OccupancyMatrix occupancy;

  explicit Segmented(DatBuilder& dat) : block(dat.frames()), original(dat.frames()) {
    noteStarts.reset(200);
    occupancy.reset(200, 200, 0xFF);
    for (std::size_t f = 0; f < 200; ++f)
      noteStarts[f].fill(7);
  }
  Segmented(DatBuilder& dat, int voices, int channels, MidiDevice device) : Segmented(dat) {
    segment(voices, channels, device);
  }

  // With the helper forced off, on both threads, and the plain way too, which must all come to
  // the same.
  void segment(int voices, int channels, MidiDevice device) {
    original = block;
    PitchMatrix pitches;
    buildPitchMatrix(block.table(), voices, pitches);
    parallel::HelperThread alone(parallel::Threads::one);
    segmentNotes(block.table(), pitches, voices, channels, device, kLoud, noteStarts, occupancy,
                 alone);

    Segmented both(original);
    parallel::HelperThread helper;
    helper.forkJoin([] {}, [] {});  // the helper is up and watching: both threads start at once
    segmentNotes(both.block.table(), pitches, voices, channels, device, kLoud, both.noteStarts,
                 both.occupancy, helper);
    expectSame(both, "both threads");

    Segmented plain(original);
    testing::literalSegmentNotes(plain.block.table(), pitches, voices, channels, device, kLoud,
                                 plain.noteStarts, plain.occupancy);
    expectSame(plain, "the plain way");
  }

 private:
  explicit Segmented(const FrameBlock& frames) : block(frames), original(frames) {}

  void expectSame(Segmented& other, const char* how) {
    SCOPED_TRACE(how);
    const std::int32_t frames = block.table().frameCount;
    for (int f = 0; f < frames + kPaddingFrames; ++f) {
      const auto row = static_cast<std::size_t>(f);
      ASSERT_EQ(std::memcmp(&other.block[row], &block[row], sizeof(AnalysisFrame)), 0)
          << "frame " << f;
    }
    ASSERT_EQ(other.noteStarts.rowCount(), noteStarts.rowCount());
    for (std::size_t f = 0; f < noteStarts.rowCount(); ++f)
      ASSERT_EQ(other.noteStarts[f], noteStarts[f]) << "note starts, frame " << f;
    ASSERT_EQ(other.occupancy.rowCount(), occupancy.rowCount());
    for (int c = 0; c < kSlotsPerFrame; ++c)
      ASSERT_EQ(occupancyColumn(other.occupancy, c), occupancyColumn(occupancy, c))
          << "channel " << c;
  }
};

// Fills a spare slot with inaudible, recognisable data (as normalisation leaves it: amplitude 0,
// the frequency as read), so that exchanges show where it went.
void fillSpare(DatBuilder& dat, int slot, int frames) {
  for (int f = 0; f < frames; ++f)
    dat.set(f, slot, 0, 1000 * slot + f);
}

void exchange(FrameBlock& block, int first, int last, int a, int b) {
  for (int f = first; f <= last; ++f) {
    auto& slots = block[static_cast<std::size_t>(f)].slots;
    std::swap(slots[static_cast<std::size_t>(a)], slots[static_cast<std::size_t>(b)]);
  }
}

void clear(FrameBlock& block, int first, int last, int slot) {
  for (int f = first; f <= last; ++f)
    block[static_cast<std::size_t>(f)].slots[static_cast<std::size_t>(slot)] = PartialEntry{0, 0};
}

// Every frame, padding included, must match.
void expectSameFrames(FrameBlock& actual, FrameBlock& expected, int frameCount) {
  for (int f = 0; f < frameCount + kPaddingFrames; ++f) {
    for (int s = 0; s < kSlotsPerFrame; ++s) {
      const auto& a = actual[static_cast<std::size_t>(f)].slots[static_cast<std::size_t>(s)];
      const auto& e = expected[static_cast<std::size_t>(f)].slots[static_cast<std::size_t>(s)];
      EXPECT_TRUE(a.amplitude == e.amplitude && a.frequency == e.frequency)
          << "frame " << f << " slot " << s << ": " << a.amplitude << "/" << a.frequency
          << ", expected " << e.amplitude << "/" << e.frequency;
    }
  }
}

// A slot sounding at one frequency field over frames first..last; later tones overwrite earlier.
struct Tone {
  int slot, first, last;
  std::int32_t field;
  std::int32_t amplitude = kLoud;
};

struct Layout {
  int voices, channels;
  MidiDevice device;
};
constexpr Layout kSplit47{4, 4, MidiDevice::vornalyte};  // ceiling 95, linear level
constexpr Layout kSplit12{4, 4, MidiDevice::msgs};       // ceiling 113

TEST(SegmentNotes, NoteNumbersAndWhereTheyStart) {
  const int n60 = fieldOf(60);
  const struct {
    const char* name;
    Layout layout;
    int frames;
    std::vector<Tone> tones;
    std::vector<NoteStart> expected;
  } cases[] = {
      // clang-format off
      {"no frames", kSplit47, 0, {}, {}},
      {"a voice that never sounds", kSplit47, 20, {}, {}},
      {"steady note 60 at frames 10..19: the first segment begins at frame 0", kSplit47, 30,
       {{0, 10, 19, n60}}, {{0, 0, 60}}},
      {"440 Hz in voice 3", kSplit47, 10, {{3, 2, 5, 4400}}, {{0, 3, 69}}},
      {"a range of 46 stays one note", kSplit47, 10,
       {{0, 0, 1, fieldOf(40)}, {0, 2, 3, fieldOf(86)}}, {{0, 0, (40 + 86 + 1) / 2}}},
      {"a range of 47 splits", kSplit47, 10,
       {{0, 0, 1, fieldOf(40)}, {0, 2, 3, fieldOf(87)}}, {{0, 0, 40}, {2, 0, 87}}},
      {"midpoint above the ceiling of 95", kSplit47, 10, {{0, 0, 3, fieldOf(96)}}, {{0, 0, 95}}},
      {"ceiling of 113", kSplit12, 10,
       {{0, 0, 3, fieldOf(100)}, {1, 0, 3, fieldOf(120)}}, {{0, 0, 100}, {0, 1, 113}}},
      {"one silent frame: the next note starts at the next run's first frame", kSplit47, 20,
       {{0, 0, 4, n60}, {0, 6, 9, fieldOf(64)}}, {{0, 0, 60}, {6, 0, 64}}},
      {"several silent frames: the next note starts at the second of them", kSplit47, 20,
       {{0, 0, 4, n60}, {0, 8, 11, fieldOf(64)}}, {{0, 0, 60}, {6, 0, 64}}},
      {"a frame whose level rounds to 0 (0.381) is silent", kSplit47, 20,
       {{0, 0, 9, n60}, {0, 5, 5, n60, 3}}, {{0, 0, 60}, {6, 0, 60}}},
      {"a frame of level 1 (0.508) sounds", kSplit47, 20,
       {{0, 0, 9, n60}, {0, 5, 5, n60, 4}}, {{0, 0, 60}}},
      {"a loud frame without frequency is silent", kSplit47, 20,
       {{0, 0, 9, n60}, {0, 5, 5, 0}}, {{0, 0, 60}, {6, 0, 60}}},
      {"a run of notes 0 and below without a split writes nothing", kSplit12, 10,
       {{0, 0, 1, kFieldNote0}, {0, 2, 3, kFieldNoteMinus11}}, {}},
      {"after a split, negative extremes round toward zero", kSplit12, 10,
       {{0, 0, 2, fieldOf(1)}, {0, 3, 5, kFieldNoteMinus12}}, {{0, 0, 1}, {3, 0, -11}}},
      {"after a split, a segment whose highest note is 0 writes nothing", kSplit47, 10,
       {{0, 0, 2, fieldOf(40)}, {0, 3, 3, kFieldNoteMinus12}, {0, 4, 4, kFieldNote0},
        {0, 5, 5, kFieldNoteMinus1}},
       {{0, 0, 40}}},
      {"a run starting at -S splits off the silent frames before it", kSplit12, 20,
       {{0, 0, 4, n60}, {0, 8, 9, kFieldNoteMinus12}}, {{0, 0, 60}, {6, 0, 60}, {8, 0, -11}}},
      {"a run starting at -S with split 47", kSplit47, 20,
       {{0, 0, 4, n60}, {0, 8, 9, kFieldNoteMinus48}}, {{0, 0, 60}, {6, 0, 60}, {8, 0, -47}}},
      {"a run starting above -S does not split", kSplit12, 20,
       {{0, 0, 4, n60}, {0, 8, 9, kFieldNoteMinus11}}, {{0, 0, 60}}},
      {"the split's note is replaced when the next one starts at the same frame", kSplit12, 20,
       {{0, 0, 4, n60}, {0, 6, 7, kFieldNoteMinus12}}, {{0, 0, 60}, {6, 0, -11}}},
      {"the last extremes carry over to the next voice", kSplit12, 20,
       {{0, 0, 4, n60}, {1, 3, 4, kFieldNoteMinus12}}, {{0, 0, 60}, {0, 1, 60}, {3, 1, -11}}},
      {"a split at the first sounding frame of all writes note 0, no note", kSplit12, 20,
       {{0, 3, 4, kFieldNoteMinus12}}, {{3, 0, -11}}},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DatBuilder dat(c.frames);
    for (const Tone& tone : c.tones)
      dat.steady(tone.slot, tone.first, tone.last, tone.amplitude, tone.field);
    Segmented run(dat, c.layout.voices, c.layout.channels, c.layout.device);
    EXPECT_EQ(noteStartsOf(run.noteStarts), c.expected);
    EXPECT_EQ(run.noteStarts.rowCount(), static_cast<std::size_t>(c.frames));
    EXPECT_EQ(run.occupancy.rowCount(), static_cast<std::size_t>(c.frames + 3));
    expectSameFrames(run.block, run.original, c.frames);  // no spare channel: nothing moves
  }
}

TEST(SegmentNotes, ARiseOfASemitoneAFrameSplitsWhereTheRangeReachesTheSplitRange) {
  const struct {
    const char* name;
    int channels;
    std::vector<NoteStart> expected;
  } cases[] = {
      {"no spare channel", 4, {{0, 0, (60 + 71 + 1) / 2}, {12, 0, (72 + 75 + 1) / 2}}},
      // Channel 4's tail takes frames 12..14, so the second note stays in channel 0.
      {"the split's note moves to the spare channel", 5, {{0, 4, 66}, {12, 0, 74}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DatBuilder dat(20);
    for (int f = 0; f <= 15; ++f)
      dat.set(f, 0, kLoud, fieldOf(60 + f));
    Segmented run(dat, 4, c.channels, MidiDevice::msgs);
    EXPECT_EQ(noteStartsOf(run.noteStarts), c.expected);
  }
}

TEST(SegmentNotes, WithoutSpareChannelsEveryVoiceKeepsItsChannel) {
  DatBuilder dat(30);
  dat.steady(0, 10, 19, kLoud, fieldOf(60)).steady(1, 0, 29, kLoud, fieldOf(50));
  fillSpare(dat, 4, 30);  // unused slots beyond the channels
  Segmented run(dat, 4, 4, MidiDevice::vornalyte);
  EXPECT_EQ(noteStartsOf(run.noteStarts), (std::vector<NoteStart>{{0, 0, 60}, {0, 1, 50}}));
  expectSameFrames(run.block, run.original, 30);
  for (int c = 0; c < kSlotsPerFrame; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(occupancyColumn(run.occupancy, c), c < 4 ? runOf('1', 30) + "000" : runOf('0', 33));
  }
}

TEST(SegmentNotes, AClosedNoteMovesWithItsFramesIntoTheFirstFreeChannel) {
  DatBuilder dat(30);
  dat.steady(0, 10, 19, kLoud, fieldOf(60));
  fillSpare(dat, 4, 30);
  Segmented run(dat, 4, 5, MidiDevice::vornalyte);

  EXPECT_EQ(noteStartsOf(run.noteStarts), (std::vector<NoteStart>{{0, 4, 60}}));
  FrameBlock expected = run.original;
  exchange(expected, 0, 19, 0, 4);
  clear(expected, 20, 22, 4);
  expectSameFrames(run.block, expected, 30);
  EXPECT_EQ(occupancyColumn(run.occupancy, 0), "111" + runOf('0', 17) + runOf('1', 10) + "000");
  EXPECT_EQ(occupancyColumn(run.occupancy, 4), runOf('1', 23) + runOf('0', 10));
  EXPECT_EQ(occupancyColumn(run.occupancy, 1), runOf('1', 30) + "000");
}

TEST(SegmentNotes, TheLastOpenNoteStaysInItsOwnChannel) {
  DatBuilder dat(30);
  dat.steady(0, 10, 29, kLoud, fieldOf(60));
  fillSpare(dat, 4, 30);
  Segmented run(dat, 4, 5, MidiDevice::vornalyte);
  EXPECT_EQ(noteStartsOf(run.noteStarts), (std::vector<NoteStart>{{0, 0, 60}}));
  expectSameFrames(run.block, run.original, 30);
  EXPECT_EQ(occupancyColumn(run.occupancy, 4), runOf('0', 33));
}

TEST(SegmentNotes, ANoteEndingAtTheLastFrameClearsTwoFramesOfPadding) {
  DatBuilder dat(10);
  dat.steady(0, 0, 8, kLoud, fieldOf(60));
  fillSpare(dat, 4, 10);
  Segmented run(dat);
  run.block[10].slots[4] = PartialEntry{5, 5};  // stray bytes of a trailing partial frame
  run.block[11].slots[4] = PartialEntry{5, 5};
  run.segment(4, 5, MidiDevice::vornalyte);

  EXPECT_EQ(noteStartsOf(run.noteStarts), (std::vector<NoteStart>{{0, 4, 60}}));
  FrameBlock expected = run.original;
  exchange(expected, 0, 8, 0, 4);
  clear(expected, 9, 11, 4);
  expectSameFrames(run.block, expected, 10);
  EXPECT_EQ(occupancyColumn(run.occupancy, 4), runOf('1', 12) + "0");
}

TEST(SegmentNotes, SilentFramesBeforeARunMoveWithItsNote) {
  DatBuilder dat(25);
  dat.steady(0, 0, 4, kLoud, fieldOf(60)).steady(0, 10, 14, kLoud, fieldOf(64));
  fillSpare(dat, 4, 25);
  fillSpare(dat, 5, 25);
  Segmented run(dat, 4, 6, MidiDevice::vornalyte);

  // The second segment (frames 6..14) overlaps channel 4's tail (to frame 7): it goes to 5.
  EXPECT_EQ(noteStartsOf(run.noteStarts), (std::vector<NoteStart>{{0, 4, 60}, {6, 5, 64}}));
  FrameBlock expected = run.original;
  exchange(expected, 0, 4, 0, 4);
  clear(expected, 5, 7, 4);
  exchange(expected, 6, 14, 0, 5);
  clear(expected, 15, 17, 5);
  expectSameFrames(run.block, expected, 25);
  EXPECT_EQ(occupancyColumn(run.occupancy, 0),
            "111" + runOf('0', 2) + "1" + "111" + runOf('0', 6) + runOf('1', 10) + "000");
}

// A run that starts at note -S or lower splits at its own first frame: the segment it closes
// holds no frame (start = u) yet is placed like any other, so a free channel receives its note,
// from the extremes of the last sounding frame, and its cleared tail.
TEST(SegmentNotes, ASplitAtARunsFirstFrameStillPlacesTheEmptySegment) {
  DatBuilder dat(9);
  dat.steady(0, 0, 4, kLoud, fieldOf(60)).steady(0, 6, 7, kLoud, kFieldNoteMinus12);
  fillSpare(dat, 4, 9);
  fillSpare(dat, 5, 9);
  Segmented run(dat, 4, 6, MidiDevice::msgs);

  // Channel 4 takes the first note and keeps rows 5..7, so the empty segment at row 6 goes to
  // channel 5; the run itself (notes -12 only) ends the table in channel 0 as (-12-12+1)/2.
  EXPECT_EQ(noteStartsOf(run.noteStarts),
            (std::vector<NoteStart>{{0, 4, 60}, {6, 0, -11}, {6, 5, 60}}));
  FrameBlock expected = run.original;
  exchange(expected, 0, 4, 0, 4);
  clear(expected, 5, 7, 4);
  clear(expected, 6, 8, 5);
  expectSameFrames(run.block, expected, 9);
}

TEST(SegmentNotes, AChannelMustBeFreeUpToTwoFramesAfterTheClosingFrame) {
  // Voice 0's note moves to channel 4 and leaves channel 0 free at frames 3..19 only.
  const struct {
    const char* name;
    int lastSounding;  // of voice 1's second run, which begins at frame 4
    std::vector<NoteStart> expected;
  } cases[] = {
      {"closing at 17: rows 4..19 are free in channel 0", 16, {{0, 1, 62}, {0, 4, 60}, {4, 0, 64}}},
      {"closing at 18: row 20 is taken again", 17, {{0, 1, 62}, {0, 4, 60}, {4, 1, 64}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DatBuilder dat(30);
    dat.steady(0, 0, 19, kLoud, fieldOf(60));
    dat.steady(1, 0, 2, kLoud, fieldOf(62)).steady(1, 4, c.lastSounding, kLoud, fieldOf(64));
    Segmented run(dat, 4, 5, MidiDevice::vornalyte);
    EXPECT_EQ(noteStartsOf(run.noteStarts), c.expected);
  }
}

TEST(SegmentNotes, ALaterVoiceTakesAnEarlierVoicesFreedStretchBeforeASpareChannel) {
  DatBuilder dat(40);
  dat.steady(0, 0, 19, kLoud, fieldOf(60));  // moves to 4, freeing channel 0 at frames 3..19
  dat.steady(1, 0, 1, kLoud, fieldOf(62));   // moves to 5, which is taken to frame 4
  dat.steady(2, 0, 4, kLoud, fieldOf(64));   // fits nowhere: stays in 2
  dat.steady(2, 6, 12, kLoud, fieldOf(65));  // frames 6..15 are free in 0 and in 5: takes 0
  fillSpare(dat, 4, 40);
  fillSpare(dat, 5, 40);
  Segmented run(dat, 4, 6, MidiDevice::vornalyte);

  EXPECT_EQ(noteStartsOf(run.noteStarts),
            (std::vector<NoteStart>{{0, 2, 64}, {0, 4, 60}, {0, 5, 62}, {6, 0, 65}}));
  FrameBlock expected = run.original;
  exchange(expected, 0, 19, 0, 4);
  clear(expected, 20, 22, 4);
  exchange(expected, 0, 1, 1, 5);
  clear(expected, 2, 4, 5);
  exchange(expected, 6, 12, 2, 0);
  clear(expected, 13, 15, 0);
  expectSameFrames(run.block, expected, 40);
  EXPECT_EQ(occupancyColumn(run.occupancy, 0),
            "111" + runOf('0', 3) + runOf('1', 10) + runOf('0', 4) + runOf('1', 20) + "000");
  EXPECT_EQ(occupancyColumn(run.occupancy, 2),
            runOf('1', 9) + runOf('0', 4) + runOf('1', 27) + "000");
  EXPECT_EQ(occupancyColumn(run.occupancy, 5), runOf('1', 5) + runOf('0', 38));
}

// Long enough for many turns, and for the voices on the helper to trail those on the caller:
// notes of every length that move, silences, low notes that split at a run's first frame, and a
// voice that first sounds late, with such a split, so that it carries on from the voice before it
// when that one is done. Segmented checks one core against both and against the plain way.
TEST(SegmentNotes, InTurnsOnOneCoreOrBothCutAndMoveAsThePlainScan) {
  constexpr int kFrames = 30000;
  std::mt19937 random(7);
  const auto below = [&random](int n) {
    return static_cast<int>(random() % static_cast<unsigned>(n));
  };
  const Layout layouts[] = {{6, 8, MidiDevice::vornalyte},
                            {4, 7, MidiDevice::msgs},
                            {5, 5, MidiDevice::sc88},
                            {4, 8, MidiDevice::sc8850}};
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(::testing::Message()
                 << layout.voices << " voices, " << layout.channels << " channels");
    DatBuilder dat(kFrames);
    for (int slot = 0; slot < kSlotsPerFrame; ++slot) {
      const bool late = slot == 2;  // silent for two thirds of the table
      int f = late ? 2 * kFrames / 3 : 0;
      if (late) {
        dat.steady(slot, f, f + 4, kLoud, kFieldNoteMinus48);  // splits at its first frame
        f += 5;
      }
      while (f < kFrames) {
        const int length = 1 + below(below(4) == 0 ? 400 : 40);
        const int note = below(10) == 0 ? -48 : 30 + below(60);
        const int glide = below(3) - 1;  // a semitone every seven frames, up or down, or none
        for (int k = 0; k < length && f < kFrames; ++k, ++f) {
          const int pitch = std::clamp(note + glide * (k / 7), -48, 120);
          dat.set(f, slot, below(8) == 0 ? 2 : kLoud,  // now and then a frame too quiet to sound
                  pitch <= 0 ? kFieldNoteMinus48 : fieldOf(pitch));
        }
        f += below(3) == 0 ? below(12) : 0;  // a silence
      }
    }
    Segmented run(dat, layout.voices, layout.channels, layout.device);
  }
}

// A channel is free over a span only when no row of it is taken, whichever of the eight rows
// read at once holds the taken one: spans that start, end or hold it at every place around a
// boundary of eight rows.
TEST(OccupancyMatrix, FreeOverLooksAtEveryRowOfTheSpan) {
  for (std::size_t takenRow : {0u, 7u, 8u, 15u, 16u, 23u}) {
    OccupancyMatrix occupancy;
    occupancy.reset(24, 0, 0);
    occupancy.take(takenRow, 3);
    occupancy.take(takenRow, 5);  // other channels are no concern
    for (std::size_t first = 0; first < 24; ++first) {
      for (std::size_t last = first; last < 24; ++last) {
        const bool holdsIt = first <= takenRow && takenRow <= last;
        ASSERT_EQ(occupancy.freeOver(3, first, last), !holdsIt)
            << "taken " << takenRow << ", rows " << first << ".." << last;
        ASSERT_TRUE(occupancy.freeOver(4, first, last));
      }
    }
  }
}

}  // namespace
}  // namespace tessaline
