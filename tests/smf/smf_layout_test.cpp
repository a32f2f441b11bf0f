/*
 * Checks the timing arithmetic of the layout first, then the bytes buildSmfImage makes with it. A
 * channel track opens with a quarter's delay and a setup block; the body callback then receives
 * the ticks still owed before the first frame and returns those owed before End of Track. The
 * conductor track comes last. Expected tracks are spelled out byte by byte, so a change in event
 * order, running status or delta rounding shows up as a mismatch.
 */
#include "smf/smf_layout.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace tessaline {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes nothing and hands the pending ticks back, so the whole lead-in becomes the delta-time of
// End of Track.
std::int64_t noBody(int, SmfImage&, std::int64_t pending) {
  return pending;
}

Bytes bytesOf(const SmfImage& image) {
  return {image.bytes().begin(), image.bytes().end()};
}

// The gaps come from rounding down positions, not single gaps: event e lies timeBase * e / 50
// ticks after event 0. At 480 the step is 9.6, so positions 9, 19, 28, 38 give gaps 9, 10, 9, 10
// and rounding errors do not add up.
TEST(SetupDeltaTime, SpreadsTheSetupBlockOverSevenTenthsOfAQuarter) {
  const struct {
    int timeBase;
    std::vector<std::uint32_t> firstDeltas;
    std::uint32_t sumOfEvents1To35;
  } cases[] = {
      {24, {24, 0, 0, 1, 0, 1}, 16},
      {480, {480, 9, 10, 9, 10, 10, 9, 10, 9, 10, 10}, 336},
      {16384, {16384, 327, 328, 328, 327, 328}, 11468},
      {32767, {32767, 655, 655, 656, 655, 655}, 22936},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeBase);
    for (std::size_t e = 0; e < c.firstDeltas.size(); ++e) {
      EXPECT_EQ(setupDeltaTime(c.timeBase, static_cast<int>(e)), c.firstDeltas[e]) << e;
    }
    std::uint32_t sum = 0;
    // Event 0 is left out because its delta is the whole quarter before the block. The other 35
    // share 0.7 of a quarter, rounded down: 16.8 becomes 16 at time base 24.
    for (int e = 1; e < 36; ++e)
      sum += setupDeltaTime(c.timeBase, e);
    EXPECT_EQ(sum, c.sumOfEvents1To35);
  }
}

// The lead-in is the start tick less the opening quarter and the setup block: 1920 - 480 - 336 =
// 1104.
TEST(LeadInTicks, PutsFrameZeroAtTheStartTime) {
  EXPECT_EQ(leadInTicks(480, 1920), 1104);
  EXPECT_EQ(leadInTicks(480, 960), 144);  // the earliest start time still leaves room
  EXPECT_EQ(leadInTicks(24, 1000), 960);
  EXPECT_EQ(leadInTicks(32767, 2147483647), 2147483647LL - 32767 - 22936);
}

// The value is 60000000 / tempo. For 97.3 that is about 616649.54, so 616650 tells rounding from
// truncation.
TEST(TempoMicroseconds, RoundsToTheNearestMicrosecond) {
  const struct {
    double tempo;
    std::uint32_t micros;
  } cases[] = {{120, 500000}, {30, 2000000}, {1000, 60000}, {97.3, 616650}, {100, 600000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tempo);
    EXPECT_EQ(tempoMicroseconds(c.tempo), c.micros);
  }
}

// The channel track of channel 2 at the built-in settings, one event per line.
const Bytes kChannel2Track = {
    'M',  'T',  'r',  'k',  0x00, 0x00, 0x00, 0x75,  // length 117
    0x83, 0x60, 0xE2, 0x00, 0x40,                    // 480: pitch bend centre
    0x09, 0xB2, 0x00, 0x08,                          // bank select 8
    0x0A, 0xC2, 0x50,                                // program 0x50
    0x09, 0xB2, 0x65, 0x00,                          // RPN MSB 0
    0x0A, 0x64, 0x00,                                // RPN LSB 0 (running status from here on)
    0x0A, 0x06, 0x18,                                // bend range 24
    0x09, 0x63, 0x02, 0x0A, 0x62, 0x00, 0x09, 0x06, 0x00, 0x0A, 0x26, 0x00,  // NRPN 2,0 = 0
    0x0A, 0x63, 0x03, 0x09, 0x62, 0x01, 0x0A, 0x06, 0x00, 0x09, 0x26, 0x00,  // NRPN 3,1 = 0
    0x0A, 0x49, 0x00, 0x0A, 0x4B, 0x00, 0x09, 0x48, 0x00,  // attack, decay, release
    0x0A, 0x63, 0x06, 0x09, 0x62, 0x00, 0x0A, 0x06, 0x00, 0x0A, 0x26, 0x00,  // NRPN 6,0 = 0
    0x09, 0x63, 0x06, 0x0A, 0x62, 0x01, 0x09, 0x06, 0x7F, 0x0A, 0x26, 0x00,  // NRPN 6,1 = 127
    0x0A, 0x5B, 0x00,                                                        // reverb 0
    0x09, 0x63, 0x01, 0x0A, 0x62, 0x63, 0x09, 0x06, 0x00,                    // NRPN 1,0x63 = 0
    0x0A, 0x62, 0x66, 0x0A, 0x06, 0x00,                                      // NRPN 1,0x66 = 0
    0x09, 0x07, 0x64,                                                        // volume 100
    0x0A, 0x63, 0x02, 0x09, 0x62, 0x02, 0x0A, 0x06, 0x3C, 0x0A, 0x26, 0x00,  // NRPN 2,2 = 60
    0x88, 0x50, 0xFF, 0x2F, 0x00,  // lead-in 1104, End of Track
};

const Bytes kConductorTrack = {
    'M',  'T',  'r',  'k',  0x00, 0x00, 0x00, 0x23,  // length 35
    0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,        // Set Tempo 500000
    0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7,  // GS Reset
    0x83, 0x60, 0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x7F, 0xF7,  // 480: Master Volume
    0x00, 0xFF, 0x2F, 0x00,                                            // End of Track
};

TEST(BuildSmfImage, BuiltInSettingsGiveTheHandCheckedImage) {
  SmfImage image;
  buildSmfImage(image, SmfLayout{4, 100, 120.0, 480, 1920}, noBody);
  const Bytes bytes = bytesOf(image);
  const Bytes header = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 5, 0x01, 0xE0};
  // Stops the test on a wrong size, since the iterators below jump to fixed offsets and could
  // leave a shorter image. The sum is 14 + 4 * 125 + 43 = 557 bytes.
  ASSERT_EQ(bytes.size(), header.size() + 4 * kChannel2Track.size() + kConductorTrack.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 14), header);

  // Multiplying by one track size works because noBody leaves the channel tracks equally long;
  // track 2 starts at 14 + 250 = 264.
  const auto track = [&](int c) {
    const auto start = bytes.begin() + 14 + c * static_cast<long>(kChannel2Track.size());
    return Bytes(start, start + static_cast<long>(kChannel2Track.size()));
  };
  EXPECT_EQ(track(2), kChannel2Track);
  // The other channels differ only in the channel nibble of the four status bytes.
  Bytes channel0 = kChannel2Track;
  // Offset 10 follows the 8-byte chunk header and a two-byte delta. Clearing the low nibble turns
  // 0xE2 into 0xE0, channel 0.
  for (std::size_t at : {10u, 14u, 18u, 21u})
    channel0[at] &= 0xF0;
  EXPECT_EQ(track(0), channel0);
  EXPECT_EQ(Bytes(bytes.end() - static_cast<long>(kConductorTrack.size()), bytes.end()),
            kConductorTrack);
}

TEST(BuildSmfImage, FieldsFollowTheSettings) {
  const struct {
    const char* name;
    SmfLayout layout;
    std::uint8_t trackCount;
    std::uint8_t divisionHigh, divisionLow;
    // Varies with the quarter-long delta before Master Volume: 24 needs one byte where 480 needs
    // two, giving 34 instead of 35, while 16384 and 32767 need three, giving 36.
    std::uint32_t conductorLength;
  } cases[] = {
      {"time base 24, 8 channels", {8, 100, 120.0, 24, 48}, 9, 0x00, 0x18, 34},
      {"time base 16384", {6, 127, 30.0, 16384, 32768}, 7, 0x40, 0x00, 36},
      {"time base 32767", {5, 100, 1000.0, 32767, 65534}, 6, 0x7F, 0xFF, 36},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SmfImage image;
    buildSmfImage(image, c.layout, noBody);
    const Bytes bytes = bytesOf(image);
    EXPECT_EQ(bytes[11], c.trackCount);
    EXPECT_EQ(bytes[12], c.divisionHigh);
    EXPECT_EQ(bytes[13], c.divisionLow);
    // Counted back from the end, so a wrong length also misses the MTrk tag.
    const std::size_t conductor = bytes.size() - 8 - c.conductorLength;
    EXPECT_EQ(Bytes(bytes.begin() + static_cast<long>(conductor),
                    bytes.begin() + static_cast<long>(conductor) + 8),
              (Bytes{'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(c.conductorLength)}));
  }
}

TEST(BuildSmfImage, HandsEachChannelItsLeadInAndEndsOnWhatItReturns) {
  std::vector<int> channelsSeen;
  const auto body = [&](int channel, SmfImage& image, std::int64_t pending) -> std::int64_t {
    channelsSeen.push_back(channel);
    EXPECT_EQ(pending, 1104);
    image.put({0x00, 0x90, 0x3C, 0x7F});  // a Note On at the first frame
    return std::int64_t{0x0FFFFFFF} + 3;  // a silence too long for one delta-time
  };
  SmfImage image;
  buildSmfImage(image, SmfLayout{4, 100, 120.0, 480, 1920}, body);
  EXPECT_EQ(channelsSeen, (std::vector<int>{0, 1, 2, 3}));
  const Bytes bytes = bytesOf(image);
  // Track 0 ends: note on, filler (max delta + empty Text), delta 3, End of Track.
  const Bytes tail = {0x00, 0x90, 0x3C, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F,
                      0xFF, 0x01, 0x00, 0x03, 0xFF, 0x2F, 0x00};
  // The 5 bytes taken off are the two-byte lead-in and End of Track, which the tail replaces: 14 +
  // 125 - 5 + 15 = 149.
  const std::size_t trackEnd = 14 + kChannel2Track.size() - 5 + tail.size();
  EXPECT_EQ(Bytes(bytes.begin() + static_cast<long>(trackEnd - tail.size()),
                  bytes.begin() + static_cast<long>(trackEnd)),
            tail);
  // Low byte of track 0's length, here 127, so the three bytes above it stay zero.
  EXPECT_EQ(bytes[21], static_cast<std::uint8_t>(kChannel2Track.size() - 8 - 5 + tail.size()));
}

}  // namespace
}  // namespace tessaline
