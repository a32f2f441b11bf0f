#pragma once

#include <cstdint>

namespace tessaline {

// The sample at which a tick of a MIDI file falls: the first sample at or after the tick's time,
// in exact integer arithmetic, so that no event drifts from its place however long the file.
class SampleClock {
 public:
  SampleClock(int division, std::int64_t microsecondsPerQuarter, int sampleRate);

  // Ticks past the end of any possible render give kNever.
  std::int64_t sampleOf(std::int64_t tick) const;

  static constexpr std::int64_t kNever = std::int64_t{1} << 62;

 private:
  std::int64_t division_;
  std::int64_t microsecondsPerQuarter_;
  std::int64_t sampleRate_;
};

}  // namespace tessaline
