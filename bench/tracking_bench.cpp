// Partial tracking of ten minutes of frames: the subset search (eight frames at a time where the
// processor has vector lanes, and one at a time) against the plain search over every order, in
// the same run.

#include <benchmark/benchmark.h>

#include "bench/synthetic_partials.h"
#include "frames/normalise.h"
#include "tests/support/literal_tracking.h"
#include "tracking/slot_tracking.h"

namespace tessaline::bench {
namespace {

constexpr int kChannels = 8;

// Both threads, the first search on as many vector lanes as the processor has.
void trackOnLanes(FrameTable table, int voices, PitchMatrix& pitches) {
  TrackingScratch scratch;
  parallel::HelperThread helper;
  trackPartials(table, voices, pitches, scratch, helper);
}

// The first search one frame at a time, as on a processor without vector lanes.
void trackOneFrameAtATime(FrameTable table, int voices, PitchMatrix& pitches) {
  TrackingScratch scratch;
  scratch.searchLanes = 0;
  parallel::HelperThread helper;
  trackPartials(table, voices, pitches, scratch, helper);
}

template <void (*track)(FrameTable, int, PitchMatrix&)>
void trackTenMinutes(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  std::vector<AnalysisFrame> frames = syntheticPartials(10 * kFramesPerMinute);
  normaliseFrames({frames.data(), static_cast<std::int32_t>(frames.size())}, voices, kChannels);
  LoadedFrames normalised(frames);
  PitchMatrix pitches;
  for (auto _ : state) {
    state.PauseTiming();
    normalised.restore();
    buildPitchMatrix(normalised.table(), kChannels, pitches);
    state.ResumeTiming();
    track(normalised.table(), voices, pitches);
    benchmark::DoNotOptimize(normalised.table().frames);
  }
  state.counters["frames"] = normalised.table().frameCount;
}

BENCHMARK(trackTenMinutes<trackOnLanes>)
    ->Name("TrackPartials/subset_search/voices")
    ->DenseRange(4, 6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(trackTenMinutes<trackOneFrameAtATime>)
    ->Name("TrackPartials/subset_search_one_frame_at_a_time/voices")
    ->DenseRange(4, 6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(trackTenMinutes<testing::literalTrackPartials>)
    ->Name("TrackPartials/every_order/voices")
    ->DenseRange(4, 6)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaline::bench
