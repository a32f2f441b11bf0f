// Bad audio of every kind gets a message or a complete DAT file, and never a partial output.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "apps/analyse/analyse_command_line.h"
#include "analyser/audio_analysis.h"
#include "analyser/audio_reader.h"
#include "tests/apps/analyse/wav_builder.h"
#include "tests/support/temp_folder.h"

namespace tessaline {
namespace {

using testing::WavCoding;

// In spite of the name this is a sine, 0.5 * sin(0.1 n), with a period of about 63 samples, or
// about 127 Hz at 8000 Hz. It stays within full scale, so a row is bad only through what is done
// to it afterwards.
std::vector<float> ramp(std::size_t count) {
  std::vector<float> samples(count);
  for (std::size_t n = 0; n < count; ++n)
    samples[n] = static_cast<float>(0.5 * std::sin(0.1 * static_cast<double>(n)));
  return samples;
}

struct BadAudio {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::string message;  // the message expected at its start, or empty for a DAT
};

// Both tests below go through this list, one on the bytes in memory and one through the command
// line. good is 8044 bytes: a header of 44 and 4000 samples of 2 bytes. Cutting at 30 ends inside
// the format chunk, cutting at 44 leaves a whole header that promises samples, and cutting at 4001
// leaves 1978 samples and one odd byte.
std::vector<BadAudio> badAudio() {
  const auto good = testing::wavBytes(WavCoding::pcm16, 1, 8000, ramp(4000));
  std::vector<std::uint8_t> random(3000);
  // The fixed seed gives the same bytes on every run and platform.
  std::mt19937 generator(7);
  for (auto& byte : random)
    byte = static_cast<std::uint8_t>(generator());
  auto nan = ramp(4000);
  nan[1234] = std::numeric_limits<float>::quiet_NaN();
  auto infinite = ramp(4000);
  // The last sample, so a check that stops early would miss it.
  infinite[3999] = -std::numeric_limits<float>::infinity();
  auto huge = ramp(4000);
  // Below the largest float of about 3.4e38, so it is finite, and a DAT file is expected in spite
  // of its size.
  huge[10] = 3e38f;
  return {
      {"zero-length file", {}, audio::kMsgAudioEmptyFile},
      {"random bytes", random, audio::kMsgAudioUnreadable},
      {"truncated header", {good.begin(), good.begin() + 30}, audio::kMsgAudioUnreadable},
      {"header without data", {good.begin(), good.begin() + 44}, audio::kMsgAudioNoSamples},
      {"claims more data than it has",
       testing::wavBytes(WavCoding::pcm16, 1, 8000, ramp(4000), 1'000'000), ""},
      {"claims 4 GiB of data",
       testing::wavBytes(WavCoding::pcm16, 1, 8000, ramp(4000), 0xFFFFFFFFu), ""},
      {"cut in the middle of the data", {good.begin(), good.begin() + 4001}, ""},
      {"NaN sample", testing::wavBytes(WavCoding::float32, 1, 8000, nan),
       audio::kMsgAudioNotFinite},
      {"infinite sample", testing::wavBytes(WavCoding::float32, 1, 8000, infinite),
       audio::kMsgAudioNotFinite},
      {"huge finite sample", testing::wavBytes(WavCoding::float32, 1, 8000, huge), ""},
      {"sample rate 1 Hz", testing::wavBytes(WavCoding::pcm16, 1, 1, ramp(100)),
       "the sample rate of 1 Hz is not supported (1000 to 768000 Hz)"},
      {"sample rate 10 MHz", testing::wavBytes(WavCoding::pcm16, 1, 10'000'000, ramp(100)),
       "the sample rate of 10000000 Hz is not supported (1000 to 768000 Hz)"},
  };
}

TEST(BadAudio, EachGetsAMessageOrACompleteDat) {
  for (const BadAudio& row : badAudio()) {
    SCOPED_TRACE(row.name);
    const auto result =
        audio::analyseAudioBytes(row.bytes, audio::AnalysisSettings{}, audio::kMixChannels);
    if (row.message.empty()) {
      EXPECT_EQ(result.error, "");
      EXPECT_GT(result.dat.size(), 0u);
      // Frames are rounded up, so a started frame counts: the 1978 samples of the cut file make
      // 14.8 and give 15. The 8000 is the sample rate, which every row that expects a DAT file
      // shares.
      EXPECT_EQ(result.dat.size(), 64u * ((result.samples * 60 + 7999) / 8000));
    } else {
      // Only the start is compared, since a message may go on with details after the constant.
      EXPECT_EQ(result.error.rfind(row.message, 0), 0u) << result.error;
      EXPECT_TRUE(result.dat.empty());
    }
  }
}

TEST(BadAudio, TheCommandLineLeavesNoOutputBehindAFailure) {
  for (const BadAudio& row : badAudio()) {
    SCOPED_TRACE(row.name);
    // A new folder for each row, so an in.dat from one row cannot be taken for the output of the
    // next.
    testing::TempFolder folder;
    testing::writeBytes(folder.file("in.wav"), row.bytes);
    std::ostringstream out, err;
    const int status = runAnalyseCommandLine({folder.file("in.wav")}, out, err, false);
    if (row.message.empty()) {
      EXPECT_EQ(status, kExitAnalysed) << err.str();
      EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in.dat", "in.wav"}));
    } else {
      EXPECT_EQ(status, kExitAnalysisFailed);
      // The tail of the expected text is cut from err itself, after the name, the two characters
      // ": " and the message. The comparison therefore checks the beginning only, but prints the
      // full text when it fails.
      EXPECT_EQ(err.str(),
                folder.file("in.wav") + ": " + row.message +
                    err.str().substr(folder.file("in.wav").size() + 2 + row.message.size()));
      EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in.wav"}));
    }
  }
}

}  // namespace
}  // namespace tessaline
