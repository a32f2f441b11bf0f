// Decodes arbitrary bytes from memory as audio and analyses them; insists on a message, or a DAT
// image of exactly one 64-byte frame per 1/60 s of the decoded samples whose every slot is
// empty or a partial within the settings.
//
// Input layout: byte 0 the number of partials (bits 0-2, plus 1) and the channel choice (bits
// 3-4: mix, 1, 2, 3), then the audio file's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "analyser/audio_analysis.h"
#include "analyser/short_time_analyser.h"

namespace {

using namespace tessaline::audio;

void fail(const std::string& what) {
  std::fprintf(stderr, "audio_analysis_fuzzer: %s\n", what.c_str());
  std::abort();
}

std::int32_t field(const std::vector<std::uint8_t>& dat, std::size_t at) {
  std::int32_t value = 0;
  std::memcpy(&value, dat.data() + at, 4);  // the fuzzer runs on little-endian machines
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1)
    return 0;
  AnalysisSettings settings;
  settings.partials = 1 + (data[0] & 7);
  const int channel = (data[0] >> 3) & 3;
  const AudioAnalysis result =
      analyseAudioBytes(std::span<const std::uint8_t>(data + 1, size - 1), settings, channel);

  if (!result.error.empty()) {
    if (!result.dat.empty())
      fail("a DAT image beside the message: " + result.error);
    return 0;
  }
  const std::int64_t frames = frameCountFor(result.samples, result.sampleRate);
  if (result.samples <= 0 || static_cast<std::int64_t>(result.dat.size()) != frames * 64)
    fail("a DAT image of " + std::to_string(result.dat.size()) + " bytes for " +
         std::to_string(result.samples) + " samples");
  const double highest = std::min(settings.highestHz, result.sampleRate / 2.0);
  for (std::size_t at = 0; at < result.dat.size(); at += 8) {
    const std::int32_t amplitude = field(result.dat, at);
    const std::int32_t frequency = field(result.dat, at + 4);
    const auto slot = static_cast<int>(at / 8 % 8);
    if (amplitude < 0 || (amplitude == 0 && frequency != 0))
      fail("an empty slot that is not two zeros");
    if (amplitude > 0 && (slot >= settings.partials || frequency < settings.lowestHz * 10 - 1 ||
                          frequency > highest * 10 + 1))
      fail("a partial out of place: slot " + std::to_string(slot) + ", " +
           std::to_string(frequency) + " tenths of a hertz");
  }
  return 0;
}
