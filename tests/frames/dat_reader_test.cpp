/*
 * Writes small analysis files, reads them back with readDat and checks the frame table, the block
 * behind it and the error text. Files and bytes in memory go through the same checks, because both
 * kinds of source have to give the same result. The later tests cover the callback that runs the
 * read itself and receives the frames in parts, and the size limit that applies before a block is
 * taken.
 */
#include "frames/dat_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/dat_builder.h"
#include "tests/support/temp_folder.h"

namespace tessaline {
namespace {

using testing::DatBuilder;
using testing::TempFolder;

bool allZero(const unsigned char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] != 0)
      return false;
  }
  return true;
}

TEST(ReadDatFile, FrameCountIgnoresATrailingPartialFrame) {
  const struct {
    // A frame takes 64 bytes and the remainder is dropped from the count: 100 bytes give 1 frame
    // with 36 left over, and 64 * 37 + 5 give 37.
    std::size_t length;
    std::int32_t frames;
  } cases[] = {{0, 0}, {63, 0}, {64, 1}, {100, 1}, {128, 2}, {64 * 37 + 5, 37}};
  TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<std::uint8_t> bytes(c.length);
    // 7 is odd, so the pattern runs through all 256 byte values before it repeats, and shifted or
    // swapped bytes are noticed.
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    testing::writeBytes(folder.file("x.dat"), bytes);

    // The same from a file and from its bytes in memory.
    for (const DatSource& source :
         {DatSource::file(folder.file("x.dat")), DatSource::memory(bytes)}) {
      SCOPED_TRACE(source.inMemory ? "in memory" : "from a file");
      const DatReadResult result = readDat(source);
      ASSERT_EQ(result.error, "");
      EXPECT_EQ(result.length, static_cast<std::int64_t>(c.length));
      EXPECT_EQ(result.table.frameCount, c.frames);
      // The file's bytes in order, then 1024 zero bytes.
      const auto* block = reinterpret_cast<const unsigned char*>(result.table.frames);
      ASSERT_EQ(block, reinterpret_cast<const unsigned char*>(result.block.get()));
      // data() of an empty vector may be null, which memcmp does not allow even for a length of 0.
      if (!bytes.empty()) {
        EXPECT_EQ(std::memcmp(block, bytes.data(), bytes.size()), 0);
      }
      // The zeros start after the last byte of the file, not after the last whole frame: for 100
      // bytes they begin at offset 100, inside the second frame.
      EXPECT_TRUE(allZero(block + bytes.size(), kFrameTablePadding));
    }
  }
}

TEST(ReadDatFile, EntriesAreLittleEndianSignedPairs) {
  TempFolder folder;
  DatBuilder dat;
  // Amplitude comes first and frequency second. The negative values and both 32-bit limits would
  // come out wrong if a field were read as unsigned or narrowed.
  dat.set(0, 0, 1000, 4400).set(0, 7, -5, -1).set(1, 3, 2147483647, -2147483647 - 1);
  testing::writeBytes(folder.file("x.dat"), dat.bytes());
  const DatReadResult result = readDat(DatSource::file(folder.file("x.dat")));
  ASSERT_EQ(result.error, "");
  const AnalysisFrame* frames = result.table.frames;
  EXPECT_EQ(frames[0].slots[0].amplitude, 1000);
  EXPECT_EQ(frames[0].slots[0].frequency, 4400);
  EXPECT_EQ(frames[0].slots[7].amplitude, -5);
  EXPECT_EQ(frames[0].slots[7].frequency, -1);
  EXPECT_EQ(frames[1].slots[3].amplitude, 2147483647);
  EXPECT_EQ(frames[1].slots[3].frequency, -2147483647 - 1);
}

// A missing file has a message of its own, while a missing folder and a folder in place of the
// file share one. The block stays empty in all three cases.
TEST(ReadDatFile, FailuresGiveTheirMessagesAndTakeNoBlock) {
  TempFolder folder;
  testing::makeFolder(folder.file("folder.dat"));
  const struct {
    const char* name;
    std::string path;
    std::string_view message;
  } cases[] = {
      {"missing file", folder.file("none.dat"), kMsgFileNotFound},
      {"missing folder", folder.file("none/none.dat"), kMsgCannotOpen},
      {"folder as path", folder.file("folder.dat"), kMsgCannotOpen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DatReadResult result = readDat(DatSource::file(c.path));
    EXPECT_EQ(result.error, c.message);
    EXPECT_FALSE(result.block);
  }
}

// Work beside the read learns the frame count before the bytes arrive, and the read it runs
// hands it every whole frame once, in order and in parts, the same frames as the result's, from a
// file and from memory alike; a trailing partial frame is not handed over; a file that cannot be
// opened runs nothing.
TEST(ReadDatFile, RunsTheReadThroughTheWorkBesideIt) {
  // 3 * 4096 + 1 frames leave a single frame for the last part. In the third row the 17 extra
  // bytes are less than a frame, so the count stays at 4097.
  const struct {
    const char* name;
    int frames;
    std::size_t trailingBytes;
  } cases[] = {{"three frames", 3, 0},
               {"parts of 4096 frames, one short", 3 * 4096 + 1, 0},
               {"a partial frame at the end", 4097, 17}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    DatBuilder dat(c.frames);
    for (int f = 0; f < c.frames; ++f)
      dat.set(f, f % 8, f + 1, 4400);
    const std::vector<std::uint8_t> bytes = dat.bytes(c.trailingBytes);
    testing::writeBytes(folder.file("x.dat"), bytes);
    for (const DatSource& source :
         {DatSource::file(folder.file("x.dat")), DatSource::memory(bytes)}) {
      SCOPED_TRACE(source.inMemory ? "in memory" : "from a file");
      std::vector<std::int32_t> framesSeen;
      std::vector<FrameTable> parts;
      const ReadAlongside alongside = [&](std::int32_t frames, const ReadFrames& read) {
        framesSeen.push_back(frames);
        // The callback has to call read itself, since that is what brings the frames in. The parts
        // are kept and compared with the final table afterwards.
        read([&](FrameTable part) { parts.push_back(part); });
      };

      const DatReadResult result = readDat(source, kFrameTablePadding, alongside);
      ASSERT_EQ(result.error, "");
      EXPECT_GT(parts.size(), static_cast<std::size_t>(c.frames > 4096 ? 1 : 0));
      // One entry with the right count shows that the callback ran exactly once.
      EXPECT_EQ(framesSeen, std::vector<std::int32_t>{c.frames});
      ASSERT_EQ(result.table.frameCount, c.frames);
      // Each part has to begin where the one before it ended, and the last has to end at the frame
      // count, so no frame is skipped, repeated or out of order.
      const AnalysisFrame* next = result.table.frames;
      for (const FrameTable& part : parts) {
        EXPECT_EQ(part.frames, next);
        EXPECT_GT(part.frameCount, 0);
        next += part.frameCount;
      }
      EXPECT_EQ(next, result.table.frames + c.frames);
      EXPECT_EQ(result.table.frames[c.frames - 1].slots[(c.frames - 1) % 8].amplitude, c.frames);

      // Emptied first, so that an entry found afterwards could come only from the failed open.
      framesSeen.clear();
      EXPECT_EQ(
          readDat(DatSource::file(folder.file("none.dat")), kFrameTablePadding, alongside).error,
          kMsgFileNotFound);
      EXPECT_TRUE(framesSeen.empty());
    }
  }
}

TEST(ReadDatFile, RefusesFilesOf2GiBAndMoreBeforeTakingMemory) {
  TempFolder folder;
  const std::string path = folder.file("huge.dat");
  testing::writeBytes(path, {});
  // 2^31 bytes is the first length that a signed 32-bit number cannot hold. Resizing sets the
  // length without the test having to write the data.
  std::filesystem::resize_file(testing::fsPath(path), std::uintmax_t{1} << 31);  // sparse on Linux
  const DatReadResult result = readDat(DatSource::file(path));
  EXPECT_EQ(result.error, kMsgFileTooLarge);
  EXPECT_FALSE(result.block);
}

}  // namespace
}  // namespace tessaline
