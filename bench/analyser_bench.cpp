// tessaline-analyse's work on 1, 2.5, 5 and 10 minutes of 44.1 kHz 16-bit stereo WAV read from
// disk: decoding, mixing, spectra, peaks, tracking, slots and the DAT image. The time should grow
// linearly with the length (10 minutes in under 2 s) and the peak memory should not grow with it.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <random>

#include "analyser/audio_analysis.h"

namespace tessaline::bench {
namespace {

constexpr int kRate = 44100;

void put(std::ofstream& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.put(static_cast<char>(value >> (8 * i)));
}

// Sung notes changing every half second, eight harmonics with 6 Hz vibrato, a different mix in
// each channel and a little noise; written in blocks so that making it needs no memory either.
std::string writeRecording(const std::filesystem::path& folder, double minutes) {
  const std::string path = (folder / ("take-" + std::to_string(minutes) + ".wav")).string();
  const auto frames = static_cast<std::uint32_t>(minutes * 60.0 * kRate);
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  put(out, 36 + frames * 4, 4);
  out.write("WAVEfmt ", 8);
  put(out, 16, 4);
  put(out, 1, 2);  // PCM
  put(out, 2, 2);  // stereo
  put(out, kRate, 4);
  put(out, kRate * 4, 4);
  put(out, 4, 2);
  put(out, 16, 2);
  out.write("data", 4);
  put(out, frames * 4, 4);
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0.0, 0.002);
  constexpr double kNotes[] = {110.0, 146.8, 196.0, 220.0, 261.6, 329.6, 392.0, 440.0};
  double phases[8] = {};
  std::vector<char> block;
  for (std::uint32_t n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / kRate;
    const double f0 = kNotes[static_cast<std::size_t>(t * 2.0) % 8] *
                      std::pow(2.0, 0.3 / 12.0 * std::sin(2.0 * std::numbers::pi * 6.0 * t));
    double left = 0.0, right = 0.0;
    for (int h = 0; h < 8; ++h) {
      phases[h] = std::fmod(phases[h] + 2.0 * std::numbers::pi * f0 * (h + 1) / kRate,
                            2.0 * std::numbers::pi);
      const double s = std::sin(phases[h]) / (h + 2);
      left += s;
      right += (h % 2 ? 0.5 : 1.0) * s;
    }
    for (const double sample : {0.4 * left + noise(random), 0.4 * right + noise(random)}) {
      const auto value =
          static_cast<std::int16_t>(std::lround(std::clamp(sample, -1.0, 1.0) * 32767.0));
      block.push_back(static_cast<char>(value & 0xFF));
      block.push_back(static_cast<char>((value >> 8) & 0xFF));
    }
    if (block.size() >= (1 << 16)) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
  return path;
}

// The recordings are made once, in a folder of their own that lives as long as the process.
const std::string& recording(double minutes) {
  static const std::filesystem::path folder = [] {
    char folderTemplate[] = "/tmp/tessaline-analyser-bench-XXXXXX";
    return std::filesystem::path(::mkdtemp(folderTemplate));
  }();
  static std::map<double, std::string> paths;
  static const struct Cleanup {
    ~Cleanup() { std::filesystem::remove_all(folder); }
  } cleanup;
  auto [it, added] = paths.try_emplace(minutes);
  if (added)
    it->second = writeRecording(folder, minutes);
  return it->second;
}

double peakMemoryMiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void analyseRecording(benchmark::State& state) {
  const double minutes = static_cast<double>(state.range(0)) / 2.0;
  const std::string& path = recording(minutes);
  std::size_t datBytes = 0;
  for (auto _ : state) {
    const auto result =
        audio::analyseAudioFile(path, audio::AnalysisSettings{}, audio::kMixChannels);
    if (!result.error.empty())
      state.SkipWithError(result.error.c_str());
    datBytes = result.dat.size();
    benchmark::DoNotOptimize(datBytes);
  }
  state.counters["audio_s"] = minutes * 60.0;
  state.counters["x_real_time"] = benchmark::Counter(
      minutes * 60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["peak_MiB"] = peakMemoryMiB();
  state.counters["dat_KiB"] = static_cast<double>(datBytes) / 1024.0;
  state.SetComplexityN(static_cast<std::int64_t>(minutes * 60.0 * kRate));
}

// Lengths in half minutes, shortest first, so that the peak memory is seen growing (or not).
BENCHMARK(analyseRecording)
    ->Arg(2)
    ->Arg(5)
    ->Arg(10)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace tessaline::bench
