/*
 * Turns MIDI ticks into sample positions by one integer division, at a single tempo for the whole
 * clock. A division of 0 or less counts as 1; a tempo of 0 or less puts every tick at sample 0.
 */
#include "preview/sample_clock.h"

namespace tessaline {
namespace {

__extension__ typedef unsigned __int128 Wide;  // exact products of tick, tempo and rate

}  // namespace

SampleClock::SampleClock(int division, std::int64_t microsecondsPerQuarter, int sampleRate)
    : division_(division > 0 ? division : 1),
      microsecondsPerQuarter_(microsecondsPerQuarter > 0 ? microsecondsPerQuarter : 0),
      sampleRate_(sampleRate) {}

std::int64_t SampleClock::sampleOf(std::int64_t tick) const {
  if (tick <= 0)
    return 0;
  // tick * us * rate / (division * 10^6), rounded up: below 2^63 * 2^24 * 2^31, far inside 2^128.
  const Wide numerator = Wide(static_cast<std::uint64_t>(tick)) *
                         static_cast<std::uint64_t>(microsecondsPerQuarter_) *
                         static_cast<std::uint64_t>(sampleRate_);
  const Wide denominator = Wide(static_cast<std::uint64_t>(division_)) * 1000000u;
  // With division 480, 500000 us and 44100 Hz, tick 1 falls at 45.9375 samples and gives 46.
  const Wide sample = (numerator + denominator - 1) / denominator;
  return sample >= Wide(kNever) ? kNever : static_cast<std::int64_t>(sample);
}

}  // namespace tessaline
