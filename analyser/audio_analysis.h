#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "analyser/analysis_settings.h"

namespace tessaline::audio {

inline constexpr int kMixChannels = 0;  // channel choice: the mean of all channels

// Called now and then while a file is analysed: samples (per channel) read so far, the length
// the file declares (0 when it declares none, or an impossible one) and the sample rate. It must
// not throw.
using AnalysisProgress =
    std::function<void(std::int64_t samplesRead, std::int64_t declared, int sampleRate)>;

struct AudioAnalysis {
  std::string error;              // empty on success, otherwise the message for the user
  std::vector<std::uint8_t> dat;  // the DAT file: 64 bytes per frame of 1/60 s
  int sampleRate = 0;
  int channels = 0;
  std::int64_t samples = 0;  // per channel, as decoded
};

inline constexpr std::string_view kMsgAnalysisCancelled = "the analysis was cancelled";

// Decodes audio and analyses it into DAT frames, reading it in blocks of constant size (the DAT
// image grows by 64 bytes per frame). channel: kMixChannels or 1..channels. The settings must
// pass checkSettings. Any bytes give either a complete DAT image or an error text; a stop asked
// for through stop ends the analysis within a block with kMsgAnalysisCancelled.
AudioAnalysis analyseAudioFile(const std::string& path, const AnalysisSettings& settings,
                               int channel, const AnalysisProgress& progress = {},
                               std::stop_token stop = {});
AudioAnalysis analyseAudioBytes(std::span<const std::uint8_t> bytes,
                                const AnalysisSettings& settings, int channel,
                                const AnalysisProgress& progress = {}, std::stop_token stop = {});

}  // namespace tessaline::audio
