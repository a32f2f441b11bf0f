// Note segmentation of 1, 10 and 60 minutes of tracked frames, 6 voices in 8 channels: in turns
// on one core, on both cores, and voice after voice the plain way, in the same run.

#include <benchmark/benchmark.h>

#include "bench/synthetic_partials.h"
#include "frames/normalise.h"
#include "notes/note_segmentation.h"
#include "tests/support/literal_segmentation.h"
#include "tracking/slot_tracking.h"

namespace tessaline::bench {
namespace {

constexpr int kVoices = 6;
constexpr int kChannels = 8;
constexpr MidiDevice kDevice = MidiDevice::vornalyte;

enum class Way { oneThread, bothCores, plain };

// Way is a template argument, so if constexpr compiles just the chosen call into each benchmark
// and nothing is tested at run time. Normalising, the pitch matrix and tracking run once, in that
// order, before the timed loop. range(0) is in minutes, so Arg(10) means 36,000 frames.
template <Way way>
void segment(benchmark::State& state) {
  std::vector<AnalysisFrame> frames =
      syntheticPartials(static_cast<std::int32_t>(state.range(0)) * kFramesPerMinute);
  LoadedFrames loaded(frames);
  const std::int32_t loudest = normaliseFrames(loaded.table(), kVoices, kChannels);
  PitchMatrix pitches;
  buildPitchMatrix(loaded.table(), kChannels, pitches);
  TrackingScratch scratch;
  parallel::HelperThread helper;
  trackPartials(loaded.table(), kVoices, pitches, scratch, helper);
  // A snapshot of the tracked frames without the padding, which LoadedFrames adds again. The
  // second LoadedFrames makes restore() return to the tracked state; restoring the first would
  // bring back the untracked input.
  const std::vector<AnalysisFrame> tracked(loaded.table().frames,
                                           loaded.table().frames + loaded.table().frameCount);
  LoadedFrames table(tracked);
  NoteStartMatrix noteStarts;
  OccupancyMatrix occupancy;
  // Built for one thread, so that oneThread and bothCores make the same call and differ in this
  // argument alone.
  parallel::HelperThread alone(parallel::Threads::one);
  for (auto _ : state) {
    // The pause keeps the copying of the frames out of the measured time, and each iteration
    // starts from the same tracked frames.
    state.PauseTiming();
    table.restore();
    state.ResumeTiming();
    if constexpr (way == Way::oneThread) {
      segmentNotes(table.table(), pitches, kVoices, kChannels, kDevice, loudest, noteStarts,
                   occupancy, alone);
    } else if constexpr (way == Way::bothCores) {
      segmentNotes(table.table(), pitches, kVoices, kChannels, kDevice, loudest, noteStarts,
                   occupancy, helper);
    } else {
      testing::literalSegmentNotes(table.table(), pitches, kVoices, kChannels, kDevice, loudest,
                                   noteStarts, occupancy);
    }
    benchmark::DoNotOptimize(table.table().frames);
  }
  state.counters["frames"] = table.table().frameCount;
}

BENCHMARK(segment<Way::oneThread>)
    ->Name("SegmentNotes/helper_forced_off/minutes")
    ->Arg(1)
    ->Arg(10)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(segment<Way::bothCores>)
    ->Name("SegmentNotes/in_turns_on_both_cores/minutes")
    ->Arg(1)
    ->Arg(10)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(segment<Way::plain>)
    ->Name("SegmentNotes/voice_after_voice/minutes")
    ->Arg(1)
    ->Arg(10)
    ->Arg(60)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaline::bench
