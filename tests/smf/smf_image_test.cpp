#include "smf/smf_image.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tessaline
