// The conversion for 1, 10 and 60 minutes of frames with 6 voices in 8 channels and pitch sort
// on: in memory from a loaded frame table to the finished file image, and from the DAT file on
// disk to the MIDI file beside it. Both should grow linearly with the frame count. The CPU column
// counts every thread of the process; the time column is the wall time.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "bench/synthetic_partials.h"
#include "convert/conversion.h"
#include "frames/normalise.h"
#include "smf/channel_events.h"

namespace tessaline::bench {
namespace {

ConversionSettings settingsFor(std::string datPath = {}) {
  ConversionSettings settings;
  settings.voices = 6;
  settings.channels = 8;
  settings.pitchSort = true;
  settings.datPath = std::move(datPath);
  return settings;
}

void buildImage(benchmark::State& state) {
  LoadedFrames frames(
      syntheticPartials(static_cast<std::int32_t>(state.range(0)) * kFramesPerMinute));
  const ConversionSettings settings = settingsFor();
  ConversionWorkspace workspace;
  for (auto _ : state) {
    state.PauseTiming();
    frames.restore();
    state.ResumeTiming();
    buildConversionImage(workspace, settings, frames.table());
    benchmark::DoNotOptimize(workspace.image.size());
  }
  state.SetComplexityN(frames.table().frameCount);
}

void convertDatFile(benchmark::State& state) {
  const auto frames =
      syntheticPartials(static_cast<std::int32_t>(state.range(0)) * kFramesPerMinute);
  char folderTemplate[] = "/tmp/tessaline-bench-XXXXXX";
  const std::filesystem::path folder = ::mkdtemp(folderTemplate);
  const ConversionSettings settings = settingsFor((folder / "take.dat").string());
  std::ofstream(settings.datPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(frames.data()),
             static_cast<std::streamsize>(frames.size() * sizeof(AnalysisFrame)));
  ConversionWorkspace workspace;
  for (auto _ : state) {
    if (convertFile(workspace, settings).kind != OutcomeKind::converted) {
      state.SkipWithError("the conversion failed");
      break;
    }
  }
  state.SetComplexityN(static_cast<std::int64_t>(frames.size()));
  std::filesystem::remove_all(folder);
}

// The frame loop of the channel tracks alone, on one thread: every channel of a conversion's
// settled frames written in turn (the workspace keeps the note starts after the conversion).
void writeChannels(benchmark::State& state) {
  LoadedFrames frames(
      syntheticPartials(static_cast<std::int32_t>(state.range(0)) * kFramesPerMinute));
  const ConversionSettings settings = settingsFor();
  ConversionWorkspace workspace(parallel::Threads::one, OverlapSchedule(false));
  buildConversionImage(workspace, settings, frames.table());
  const std::int32_t loudest = loudestAmplitude(frames.table(), 0, frames.table().frameCount);
  SmfImage image;
  for (auto _ : state) {
    ChannelStreamContext context{frames.table(),       loudest,
                                 workspace.noteStarts, settings.device,
                                 settings.tempo,       settings.timeBase,
                                 workspace.bendGains,  noteFrequency(kInitialReferenceNote),
                                 workspace.logs};
    for (int channel = 0; channel < settings.channels; ++channel) {
      image.clear();
      writeChannelEvents(context, channel, image, 0);
      benchmark::DoNotOptimize(image.size());
    }
  }
  state.SetComplexityN(frames.table().frameCount);
}

BENCHMARK(buildImage)
    ->Name("BuildConversionImage/minutes")
    ->Arg(1)
    ->Arg(10)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()  // the work of every thread
    ->Complexity(benchmark::oN);
BENCHMARK(writeChannels)
    ->Name("WriteChannelEvents/minutes")
    ->Arg(10)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(convertDatFile)
    ->Name("ConvertFile/minutes")
    ->Arg(1)
    ->Arg(10)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()  // the work of every thread
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace tessaline::bench
