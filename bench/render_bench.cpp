// The preview's sine renderer over the conversion of 1 and 4 minutes of the benchmarks' sung notes
// (6 voices in 8 channels): one pass of the synthesis in memory, without the file, on each device
// law. The samples counter per second is the rate against real time: 44100 is real time.

#include <benchmark/benchmark.h>

#include "bench/synthetic_partials.h"
#include "convert/conversion.h"
#include "preview/sine_render.h"

namespace tessaline::bench {
namespace {

void renderMix(benchmark::State& state) {
  LoadedFrames frames(
      syntheticPartials(static_cast<std::int32_t>(state.range(0)) * kFramesPerMinute));
  ConversionSettings settings;
  settings.voices = 6;
  settings.channels = 8;
  settings.pitchSort = true;
  ConversionWorkspace workspace;
  buildConversionImage(workspace, settings, frames.table());
  const auto midi = workspace.image.bytes();
  const DeviceSound sound{state.range(1) == 0 ? LevelLaw::linear : LevelLaw::square,
                          state.range(1) == 2};
  const SineRenderRequest request{midi, sound, kSineRenderRate, std::nullopt, {}, {}};
  const std::int64_t samples = sineRenderSamples(request);
  for (auto _ : state) {
    double sum = 0.0;
    playSineMix(request, samples, [&sum](std::span<const double> block) { sum += block[0]; });
    benchmark::DoNotOptimize(sum);
  }
  state.counters["samples"] =
      benchmark::Counter(static_cast<double>(samples) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

BENCHMARK(renderMix)
    ->Name("RenderSineMix/minutes/law")
    ->ArgsProduct({{1, 4}, {0, 1, 2}})  // law 0 linear, 1 square, 2 square following the bend
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaline::bench
