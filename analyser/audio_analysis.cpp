#include "analyser/audio_analysis.h"

#include <cmath>
#include <cstdio>

#include "analyser/audio_reader.h"
#include "analyser/dat_encoding.h"
#include "analyser/short_time_analyser.h"

namespace tessaline::audio {
namespace {

constexpr std::size_t kBlockSamples = 8192;
// Progress is reported once per this many samples.
constexpr std::int64_t kProgressStep = 1 << 18;

AudioAnalysis analyse(AudioReader& reader, std::string openError, const AnalysisSettings& settings,
                      int channel, const AnalysisProgress& progress, const std::stop_token& stop) {
  AudioAnalysis result;
  if (!openError.empty()) {
    result.error = std::move(openError);
    return result;
  }
  result.sampleRate = reader.sampleRate();
  result.channels = reader.channels();
  if (result.sampleRate < kMinSampleRate || result.sampleRate > kMaxSampleRate) {
    result.error = "the sample rate of " + std::to_string(result.sampleRate) +
                   " Hz is not supported (1000 to 768000 Hz)";
    return result;
  }
  if (channel < 0 || channel > result.channels) {
    result.error = "there is no channel " + std::to_string(channel) + ": the audio has " +
                   std::to_string(result.channels) +
                   (result.channels == 1 ? " channel" : " channels");
    return result;
  }
  // Partials are sought from --lowest up to half the sample rate at most: a recording whose half
  // rate lies below --lowest would give frames with nothing in them.
  if (settings.lowestHz >= result.sampleRate / 2.0) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "the search range is empty: the lowest partial sought, %g Hz, is not below half "
                  "the sample rate (%g Hz)",
                  settings.lowestHz, result.sampleRate / 2.0);
    result.error = text;
    return result;
  }
  // A length beyond any real recording (libsndfile says "unknown" with the largest count) is
  // taken as no length at all, which also keeps the arithmetic on it in range.
  constexpr std::int64_t kMaxDeclared = std::int64_t{1} << 48;
  const std::int64_t length = reader.declaredLength();
  const std::int64_t declared = length > 0 && length < kMaxDeclared ? length : 0;

  // Room for the frames the file declares (it may claim too much: at most 64 MiB ahead).
  constexpr std::int64_t kMaxReservedBytes = std::int64_t{64} << 20;
  result.dat.reserve(static_cast<std::size_t>(
      std::min(kMaxReservedBytes, (frameCountFor(declared, result.sampleRate) + 1) * 64)));
  ShortTimeAnalyser analyser(result.sampleRate, settings);
  std::vector<float> block(kBlockSamples);
  std::vector<AnalysedFrame> frames;
  std::int64_t nextReport = 0;
  while (true) {
    if (stop.stop_requested()) {
      result.error = kMsgAnalysisCancelled;
      result.dat.clear();
      return result;
    }
    const std::size_t got = reader.read(channel, block);
    if (got == 0)
      break;
    for (std::size_t i = 0; i < got; ++i) {
      if (!std::isfinite(block[i])) {
        result.error = kMsgAudioNotFinite;
        result.dat.clear();
        return result;
      }
    }
    analyser.feed(std::span<const float>(block).first(got), frames);
    for (const AnalysedFrame& frame : frames)
      appendDatFrame(frame.slots, result.dat);
    frames.clear();
    result.samples += static_cast<std::int64_t>(got);
    if (progress && result.samples >= nextReport) {
      progress(result.samples, declared, result.sampleRate);
      nextReport = result.samples + kProgressStep;
    }
  }
  if (!reader.error().empty()) {
    result.error = reader.error();
    result.dat.clear();
    return result;
  }
  if (result.samples == 0) {
    result.error = kMsgAudioNoSamples;
    return result;
  }
  analyser.finish(frames);
  for (const AnalysedFrame& frame : frames)
    appendDatFrame(frame.slots, result.dat);
  return result;
}

}  // namespace

AudioAnalysis analyseAudioFile(const std::string& path, const AnalysisSettings& settings,
                               int channel, const AnalysisProgress& progress,
                               std::stop_token stop) {
  AudioReader reader;
  std::string error = reader.openFile(path);
  return analyse(reader, std::move(error), settings, channel, progress, stop);
}

AudioAnalysis analyseAudioBytes(std::span<const std::uint8_t> bytes,
                                const AnalysisSettings& settings, int channel,
                                const AnalysisProgress& progress, std::stop_token stop) {
  AudioReader reader;
  std::string error = reader.openMemory(bytes);
  return analyse(reader, std::move(error), settings, channel, progress, stop);
}

}  // namespace tessaline::audio
