/*
 * Runs whole conversions and checks the outcome, the bytes of the MIDI file and what is left in
 * the folder. runConversion starts from dialog controls, convertFile and convert start from
 * finished settings, and buildConversionImage starts from frames already in memory. They work in a
 * ConversionWorkspace, whose image, note starts and pitch matrix the tests read afterwards.
 * Several tests compare two routes to the same result byte by byte, so a change that alters one
 * route alone shows up as a difference.
 */
#include "convert/conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "frames/dat_reader.h"
#include "frames/normalise.h"
#include "smf/smf_file_writer.h"
#include "tests/support/dat_builder.h"
#include "tests/support/plain_conversion.h"
#include "tests/support/temp_folder.h"

namespace tessaline {
namespace {

using testing::DatBuilder;
using testing::FrameBlock;
using testing::TempFolder;
using Bytes = std::vector<std::uint8_t>;

// Voices follow the channel count up to 6, so 4 channels give 4 voices and 8 give 6. Voices thus
// never exceed channels, which readSettings would refuse before any file is opened.
DialogState controlsFor(const std::string& path, int channels = 6) {
  DialogState state =
      DialogState::withChoices(channels < 6 ? channels : 6, channels, MidiDevice::vornalyte, true);
  state.pathText = path;
  return state;
}

// Reads four bytes with the most significant first, the byte order of Standard MIDI Files. The
// caller has to make sure that at + 4 does not pass the end.
std::uint32_t bigEndian(const Bytes& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// Walks the chunks of a file: every length must land exactly on the next chunk.
std::vector<std::uint32_t> trackLengths(const Bytes& file) {
  std::vector<std::uint32_t> lengths;
  // The header chunk takes 14 bytes: a 4-byte name, a 4-byte length and 6 bytes of data.
  std::size_t at = 14;
  // A chunk needs 8 bytes for its name and length, so the reads below stay inside the file.
  while (at + 8 <= file.size()) {
    EXPECT_EQ(Bytes(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 4),
              (Bytes{'M', 'T', 'r', 'k'}));
    lengths.push_back(bigEndian(file, at + 4));
    at += 8 + lengths.back();
  }
  // A length that is too large carries the position past the end, and one that is too small leaves
  // it short or on bytes that are not MTrk. A single track of 35 bytes has to end at 14 + 8 + 35 =
  // 57.
  EXPECT_EQ(at, file.size());
  return lengths;
}

TEST(ConversionWorkspace, FitsASmallStack) {
  // Programs keep a workspace as a local: its tables belong on the heap, or a stack limit of
  // 128 KiB ends the program before it starts.
  EXPECT_LE(sizeof(ConversionWorkspace), 4096u);
}

TEST(RunConversion, APartialBelowNoteZeroSoundsAsNoteZero) {
  TempFolder folder;
  // 8.7 Hz (note 1) then 6.0 Hz (note -5): a note of -1, whose low seven bits would be note 127,
  // a loud high tone.
  testing::writeBytes(folder.file("low.dat"),
                      DatBuilder(4).steady(0, 0, 1, 1000, 87).steady(0, 2, 3, 1000, 60).bytes());
  auto workspace = std::make_unique<ConversionWorkspace>();
  ASSERT_EQ(runConversion(*workspace, controlsFor(folder.file("low.dat"))).kind,
            OutcomeKind::converted);
  const Bytes file = testing::readBytes(folder.file("low.mid"));
  // A note-on for the first MIDI channel with note 0 and velocity 127. The search covers the whole
  // file, so it does not depend on the track that carries the note.
  const Bytes noteOnZero = {0x90, 0x00, 0x7F};
  EXPECT_NE(std::search(file.begin(), file.end(), noteOnZero.begin(), noteOnZero.end()),
            file.end());
  const Bytes noteOnHigh = {0x90, 0x7F, 0x7F};
  EXPECT_EQ(std::search(file.begin(), file.end(), noteOnHigh.begin(), noteOnHigh.end()),
            file.end());
}

TEST(RunConversion, FilesWithoutSoundConvertToAWellFormedFile) {
  // 63 bytes are one short of a 64-byte frame, so that input holds no frame although its bytes are
  // not zero. The channel count varies as well, because the number of tracks follows it even when
  // nothing sounds.
  const struct {
    const char* name;
    Bytes dat;
    int channels;
  } cases[] = {
      {"empty file", {}, 4},
      {"63 bytes", Bytes(63, 0x7F), 6},
      {"silent frames", DatBuilder(100).bytes(), 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    testing::writeBytes(folder.file("take1.dat"), c.dat);
    ConversionWorkspace workspace;
    const ConversionOutcome outcome =
        runConversion(workspace, controlsFor(folder.file("take1.dat"), c.channels));
    EXPECT_EQ(outcome.kind, OutcomeKind::converted);
    EXPECT_EQ(outcome.message, "終了しました");

    const Bytes file = testing::readBytes(folder.file("take1.mid"));
    ASSERT_GE(file.size(), 14u);
    // Low byte of the track count in the header: one track for each channel and one for the
    // conductor.
    EXPECT_EQ(file[11], c.channels + 1);
    const auto lengths = trackLengths(file);
    // Has to stop the test on a mismatch, since back() on an empty vector is undefined.
    ASSERT_EQ(lengths.size(), static_cast<std::size_t>(c.channels + 1));
    EXPECT_EQ(lengths.back(), 35u);                                  // conductor at time base 480
    EXPECT_EQ(testing::readBytes(folder.file("take1.dat")), c.dat);  // input untouched
  }
}

// Both the tempo and the path are bad here. The tempo message shows that the settings are checked
// before the input is opened, and the empty folder shows that no output was created.
TEST(RunConversion, ARefusedSettingTouchesNothing) {
  TempFolder folder;
  DialogState state = controlsFor(folder.file("missing.dat"));
  state.tempoText = "10";
  ConversionWorkspace workspace;
  const ConversionOutcome outcome = runConversion(workspace, state);
  EXPECT_EQ(outcome.kind, OutcomeKind::refused);
  EXPECT_EQ(outcome.message, kMsgTempoRange);  // not the missing file
  EXPECT_TRUE(folder.entries().empty());
}

TEST(RunConversion, FailuresReportTheirMessageAndWriteNothing) {
  TempFolder folder;
  testing::writeBytes(folder.file("take.dat"), DatBuilder(3).bytes());
  testing::makeFolder(folder.file("take.mid"));  // the output path is taken by a folder
  // A missing file in an existing folder and a missing folder give different messages. The last
  // row has a readable input, so its failure comes from the output side.
  const struct {
    const char* name;
    std::string path;
    std::string_view message;
  } cases[] = {
      {"missing input", folder.file("none.dat"), kMsgFileNotFound},
      {"input in a missing folder", folder.file("no/none.dat"), kMsgCannotOpen},
      {"output path is a folder", folder.file("take.dat"), kMsgCannotCreate},
  };
  ConversionWorkspace workspace;  // one workspace for all: runs follow one another
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ConversionOutcome outcome = runConversion(workspace, controlsFor(c.path));
    EXPECT_EQ(outcome.kind, OutcomeKind::failed);
    EXPECT_EQ(outcome.message, c.message);
  }
  // The listing equals the two entries made at the start, so no run left a partial or temporary
  // file behind.
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"take.dat", "take.mid"}));
}

TEST(RunConversion, ReplacesAnExistingOutputAndRepeatsIdentically) {
  TempFolder folder;
  testing::writeBytes(folder.file("take.DAT"), DatBuilder(20).steady(0, 2, 9, 1000, 4400).bytes());
  testing::writeBytes(folder.file("take.mid"), {'o', 'l', 'd'});
  ConversionWorkspace workspace;
  ASSERT_EQ(runConversion(workspace, controlsFor(folder.file("take.DAT"))).kind,
            OutcomeKind::converted);
  const Bytes first = testing::readBytes(folder.file("take.mid"));
  // The second run uses the same workspace and finds its own output in place. Equal bytes show
  // that nothing left over from the first run leaks into the next.
  ASSERT_EQ(runConversion(workspace, controlsFor(folder.file("take.DAT"))).kind,
            OutcomeKind::converted);
  EXPECT_EQ(testing::readBytes(folder.file("take.mid")), first);
  EXPECT_EQ(Bytes(first.begin(), first.begin() + 4), (Bytes{'M', 'T', 'h', 'd'}));
}

// Sung-like frames with jumps, silences and changing harmonics, from a fixed seed.
DatBuilder variedTake(int frames) {
  DatBuilder dat(frames);
  std::uint32_t state = 12345;
  const auto next = [&state](std::uint32_t range) {
    // A linear congruential step; the unsigned arithmetic wraps modulo 2^32 by definition. The
    // lowest bits of such a generator repeat quickly, so the next line drops eight of them before
    // taking the remainder.
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % range;
  };
  std::int32_t fundamental = 2000;
  for (int f = 0; f < frames; ++f) {
    // About one frame in 40 moves the fundamental to a new field between 800 and 6799.
    if (next(40) == 0)
      fundamental = 800 + static_cast<std::int32_t>(next(6000));
    for (int slot = 0; slot < kSlotsPerFrame; ++slot) {
      // The harmonics move round the slots by one place every 97 frames: slot 0 holds harmonic 1
      // in frames 0 to 96 and harmonic 2 from frame 97.
      const int harmonic = (slot + f / 97) % kSlotsPerFrame + 1;
      // About one entry in nine falls silent by chance. Whole frames do so from 1500 to 1799, and
      // again every 3300 frames, which gives long rests as well as short gaps.
      const bool silent = next(9) == 0 || (f / 300) % 11 == 5;
      dat.set(f, slot, silent ? 0 : static_cast<std::int32_t>(400000 / harmonic + next(50000)),
              fundamental * harmonic + static_cast<std::int32_t>(next(15)));
    }
  }
  return dat;
}

// Long enough to arrive in many parts and to keep its logarithms: from the file, part of the work
// is done as the frames arrive; in memory, all of it after.
TEST(RunConversion, TheFileAndItsFramesInMemoryConvertAlike) {
  constexpr int kFrames = 60000;
  DatBuilder dat = variedTake(kFrames);
  TempFolder folder;
  testing::writeBytes(folder.file("take.DAT"), dat.bytes());
  ConversionWorkspace workspace;
  for (const int channels : {8, 6}) {
    SCOPED_TRACE(channels);
    ASSERT_EQ(runConversion(workspace, controlsFor(folder.file("take.DAT"), channels)).kind,
              OutcomeKind::converted);
    // Has to describe the same choices as controlsFor does for 8 and 6 channels. Tempo, time base
    // and start time stay at their defaults on both sides, so the defaults of the dialog and of
    // the settings have to agree.
    ConversionSettings settings;
    settings.voices = 6;
    settings.channels = channels;
    settings.device = MidiDevice::vornalyte;
    settings.pitchSort = true;
    // The build changes the frames in place, so each round needs a fresh block.
    testing::FrameBlock block(dat.frames());
    buildConversionImage(workspace, settings, block.table());
    const Bytes inMemory(workspace.image.bytes().begin(), workspace.image.bytes().end());
    EXPECT_EQ(testing::readBytes(folder.file("take.mid")), inMemory);
  }
}

// The pipeline with its helper thread or forced onto one, with its overlaps or without, from a file
// to a file or from memory to memory: always the bytes of the plain one-thread conversion. The
// take is long enough to arrive in many parts and to keep its logarithms.
TEST(Convert, EveryWayOfRunningGivesThePlainConversionsBytes) {
  const Bytes take = variedTake(60000).bytes();
  TempFolder folder;
  testing::writeBytes(folder.file("take.dat"), take);
  const struct {
    int voices, channels;
    bool pitchSort;
    MidiDevice device;
  } cases[] = {{5, 8, true, MidiDevice::vornalyte},
               {5, 5, true, MidiDevice::sc88},  // the bend gain correction
               {4, 6, false, MidiDevice::msgs}};
  for (const auto& c : cases) {
    ConversionSettings settings;
    settings.voices = c.voices;
    settings.channels = c.channels;
    settings.pitchSort = c.pitchSort;
    settings.device = c.device;
    settings.datPath = folder.file("take.dat");
    const Bytes expected = testing::plainConversion(settings, take);
    // Two thread choices and two overlap choices give four workspaces for each case, and each one
    // converts the take twice, first between files and then in memory.
    for (const parallel::Threads threads : {parallel::Threads::two, parallel::Threads::one}) {
      for (const bool overlaps : {true, false}) {
        SCOPED_TRACE(::testing::Message()
                     << c.voices << " voices, " << c.channels << " channels, "
                     << (threads == parallel::Threads::one ? "one thread" : "two threads") << ", "
                     << (overlaps ? "overlaps" : "no overlaps"));
        ConversionWorkspace workspace(threads, OverlapSchedule(overlaps));
        ASSERT_EQ(convertFile(workspace, settings).kind, OutcomeKind::converted);
        EXPECT_TRUE(testing::readBytes(settings.outputPath()) == expected);
        // convert returns an error text, which is empty on success. Running it in the workspace
        // that has just served convertFile also checks reuse across the two kinds of source and
        // sink.
        ASSERT_EQ(convert(workspace, settings, DatSource::memory(take), SmfSink::memory()), "");
        EXPECT_TRUE(Bytes(workspace.image.bytes().begin(), workspace.image.bytes().end()) ==
                    expected);
      }
    }
  }
}

TEST(BuildConversionImage, FramesChangeOnlyByNormalisingAndMovingNotes) {
  const struct {
    const char* name;
    int channels;
    int noteChannel;  // where the note of voice 0 ends up
  } cases[] = {{"a spare channel takes the note", 5, 4}, {"no spare channel", 4, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DatBuilder dat(30);
    dat.steady(0, 10, 19, 1000, 2700);  // note 60, silent from frame 20
    // 1000 / 256 is about 3.9, so an amplitude of 3 falls below the limit.
    dat.steady(1, 0, 29, 3, 4400);      // below 1/256 of the loudest
    dat.steady(4, 0, 29, 700, 5000);    // the fifth slot: no voice
    dat.steady(6, 0, 29, 900, 6000);    // beyond every channel
    testing::FrameBlock block(dat.frames());
    testing::FrameBlock expected(dat.frames());
    normaliseFrames(expected.table(), 4, c.channels);
    // Builds the expected frames by hand. With 5 channels the note of voice 0 moves to slot 4, so
    // the two slots trade places up to the end of the sound at frame 19, and the receiving slot is
    // silent for the three frames after it. With 4 channels normalising is the only change.
    if (c.noteChannel != 0) {
      for (std::size_t f = 0; f < 20; ++f)
        std::swap(expected[f].slots[0], expected[f].slots[4]);
      for (std::size_t f = 20; f < 23; ++f)
        expected[f].slots[4] = PartialEntry{0, 0};
    }

    ConversionSettings settings;
    settings.voices = 4;
    settings.channels = c.channels;
    settings.device = MidiDevice::vornalyte;
    ConversionWorkspace workspace;
    buildConversionImage(workspace, settings, block.table());

    ASSERT_EQ(workspace.noteStarts.rowCount(), 30u);
    EXPECT_EQ(workspace.noteStarts[0][static_cast<std::size_t>(c.noteChannel)], 60);
    // The padding behind the 30 frames is compared too, so a write past the last frame is noticed.
    const std::size_t frames = 30 + kFrameTablePadding / kFrameBytes;
    for (std::size_t f = 0; f < frames; ++f) {
      for (std::size_t s = 0; s < kSlotsPerFrame; ++s) {
        EXPECT_EQ(block[f].slots[s].amplitude, expected[f].slots[s].amplitude) << f << "/" << s;
        EXPECT_EQ(block[f].slots[s].frequency, expected[f].slots[s].frequency) << f << "/" << s;
      }
    }
  }
}

// Slots 0 and 1 trade their frequencies between the two frames, 440 Hz against 880 Hz at equal
// amplitude. With sorting on, slot 0 stays at 440 Hz in frame 1; with it off, the frame is left as
// normalised and slot 0 jumps an octave. The pitch values 207 and 243 differ by 36 for that
// octave, which is three steps to a semitone.
TEST(BuildConversionImage, PitchSortDecidesWhetherCrossedPartialsAreExchanged) {
  DatBuilder dat;
  dat.set(0, 0, 1000, 4400).set(0, 1, 1000, 8800).set(0, 7, 5, 100);
  dat.set(1, 0, 1000, 8800).set(1, 1, 1000, 4400).set(1, 7, 5, 100);
  FrameBlock normalised(dat.frames());
  normaliseFrames(normalised.table(), 4, 6);
  for (bool pitchSort : {false, true}) {
    SCOPED_TRACE(pitchSort);
    ConversionSettings settings;
    settings.voices = 4;
    settings.pitchSort = pitchSort;
    FrameBlock block(dat.frames());
    // Without the overlaps, which hand the pitch matrix on once segmentation is done.
    ConversionWorkspace workspace(parallel::Threads::two, OverlapSchedule(false));
    buildConversionImage(workspace, settings, block.table());
    ASSERT_EQ(workspace.pitches.rowCount(), 2u);  // built either way
    // The first frame has no frame before it to cross with, so sorting leaves it alone in both
    // rounds.
    EXPECT_EQ(std::memcmp(&block[0], &normalised[0], sizeof(AnalysisFrame)), 0);
    if (pitchSort) {
      EXPECT_EQ(block[1].slots[0].frequency, 4400);
      EXPECT_EQ(workspace.pitches[1][0], 207);
    } else {
      EXPECT_EQ(std::memcmp(&block[1], &normalised[1], sizeof(AnalysisFrame)), 0);
      EXPECT_EQ(workspace.pitches[1][0], 243);
    }
  }
}

}  // namespace
}  // namespace tessaline
