#include "smf/smf_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tessaline {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const SmfImage& image) {
  return {image.bytes().begin(), image.bytes().end()};
}

TEST(WriteVariableLength, EncodesEveryLengthClassAtItsBoundaries) {
  const struct {
    std::uint32_t ticks;
    Bytes encoded;
  } cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x00}},
      {480, {0x83, 0x60}},
      {16383, {0xFF, 0x7F}},
      {16384, {0x81, 0x80, 0x00}},
      {2097151, {0xFF, 0xFF, 0x7F}},
      {2097152, {0x81, 0x80, 0x80, 0x00}},
      {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ticks);
    SmfImage image;
    writeVariableLength(image, c.ticks);
    EXPECT_EQ(bytesOf(image), c.encoded);
  }
}

TEST(WriteDeltaTime, SplitsTimesBeyondTheFormatWithEmptyTextEvents) {
  // Filler: the largest delta-time (FF FF FF 7F) and an empty Text meta event (FF 01 00).
  const struct {
    const char* name;
    std::int64_t ticks;
    Bytes encoded;
  } cases[] = {
      {"largest single delta", 0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
      {"one tick more", 0x10000000, {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00, 0x01}},
      {"exactly two maxima",
       2 * std::int64_t{0x0FFFFFFF},
       {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"two fillers and a rest",
       2 * std::int64_t{0x0FFFFFFF} + 200,
       {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00, 0x81,
        0x48}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SmfImage image;
    writeDeltaTime(image, c.ticks);
    EXPECT_EQ(bytesOf(image), c.encoded);
  }
}

TEST(SmfImage, PatchLengthIsBigEndian) {
  SmfImage image;
  image.put({0, 0, 0, 0, 9});
  image.patchLength(0, 0x01020304);
  EXPECT_EQ(bytesOf(image), (Bytes{1, 2, 3, 4, 9}));
}

// The image grows through its first room, then large pages (copied over), then realloc beyond
// them; every byte written before a move must still be there after it, whichever way it came in.
TEST(SmfImage, KeepsEveryByteAsItGrowsThroughEachKindOfStorage) {
  SmfImage image;
  Bytes expected;
  std::uint8_t next = 0;
  for (std::size_t step = 0; expected.size() < (std::size_t{24} << 20); ++step) {
    const std::size_t count = 1 + step * 7919 % 300000;
    Bytes part(count);
    for (auto& byte : part)
      byte = next++;
    if (step % 2 == 0) {
      image.put(part);
    } else {
      std::uint8_t* room = image.space(count);
      std::copy(part.begin(), part.end(), room);
      image.added(count);
    }
    expected.insert(expected.end(), part.begin(), part.end());
  }
  EXPECT_EQ(bytesOf(image), expected);
  image.clear();
  image.put({1, 2});
  EXPECT_EQ(bytesOf(image), (Bytes{1, 2}));  // cleared, its storage kept
}

}  // namespace
}  // namespace tessaline
