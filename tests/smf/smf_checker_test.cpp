#include "tests/support/smf_checker.h"

#include <gtest/gtest.h>

#include <vector>

#include "smf/smf_layout.h"

namespace tessaline {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes goodFile(const ChannelBodyWriter& body) {
  SmfImage image;
  buildSmfImage(image, SmfLayout{4, 100, 120.0, 480, 1920}, body);
  return {image.bytes().begin(), image.bytes().end()};
}

std::int64_t noteBody(int channel, SmfImage& image, std::int64_t pending) {
  writeDeltaTime(image, pending);
  image.put({static_cast<std::uint8_t>(0x90 | channel), 60, 127});
  return 16;
}

// The checker guards the fuzzer's verdicts, so it must reject what a strict reader rejects.
TEST(CheckSmf, AcceptsGoodFilesAndRejectsBrokenOnes) {
  const Bytes good = goodFile(noteBody);
  EXPECT_EQ(testing::checkSmf(good, 5), "");

  const auto broken = [&](auto change) {
    Bytes copy = good;
    change(copy);
    return testing::checkSmf(copy, 5);
  };
  EXPECT_NE(broken([](Bytes& b) { b.pop_back(); }), "");    // truncated
  EXPECT_NE(broken([](Bytes& b) { b.push_back(0); }), "");  // trailing byte
  EXPECT_NE(broken([](Bytes& b) { b[21] += 1; }), "");      // track length
  EXPECT_NE(broken([](Bytes& b) { b[11] = 6; }), "");       // track count
  EXPECT_NE(broken([](Bytes& b) { b[12] = 0x80; }), "");    // SMPTE division
  EXPECT_NE(testing::checkSmf(good, 4), "");

  // Running status after the setup block, and a delta-time of five bytes.
  const Bytes runningBody = goodFile([](int c, SmfImage& image, std::int64_t pending) {
    noteBody(c, image, pending);
    image.put({0x00, 60, 0});
    return std::int64_t{0};
  });
  EXPECT_NE(testing::checkSmf(runningBody, 5), "");
  const Bytes longDelta = goodFile([](int, SmfImage& image, std::int64_t) {
    image.put({0x81, 0x80, 0x80, 0x80, 0x00, 0xB0, 0x0B, 0x00});
    return std::int64_t{0};
  });
  EXPECT_NE(testing::checkSmf(longDelta, 5), "");
}

}  // namespace
}  // namespace tessaline
