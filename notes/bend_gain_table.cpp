/*
 * Expands two nine-point gain curves into one factor per pitch-bend value, then uses those factors
 * to correct levels for the bend. build() must come before correctedLevel(), which reads the table
 * it fills.
 */
#include "notes/bend_gain_table.h"

#include <array>
#include <cmath>

namespace tessaline {
namespace {

// Measured gain every 512 bend units (1.5 semitones) away from the centre.
constexpr std::array<double, 9> kUpBendGains = {1.0,    0.898,  0.8108, 0.725, 0.6435,
                                                0.5686, 0.4988, 0.4358, 0.379};
constexpr std::array<double, 9> kDownBendGains = {1.0,    1.0826, 1.1761, 1.2672, 1.3586,
                                                  1.4449, 1.5258, 1.6027, 1.6736};

}  // namespace

void BendGainTable::build() {
  if (!factors_.empty())
    return;
  factors_.resize(kBendValues);
  // At j = 0 the entry is the measured point itself; halfway to the next, bend 8448 gets (1.0 +
  // 0.898) / 2 = 0.949.
  for (std::size_t i = 0; i < 8; ++i) {
    for (int j = 0; j < 512; ++j) {
      const double toward = j;
      const double away = 512 - j;
      factors_[static_cast<std::size_t>(kBendCentre + 512 * static_cast<int>(i) + j)] =
          (away * kUpBendGains[i] + toward * kUpBendGains[i + 1]) / 512.0;
      factors_[static_cast<std::size_t>(kBendCentre - 512 * static_cast<int>(i) - j)] =
          (away * kDownBendGains[i] + toward * kDownBendGains[i + 1]) / 512.0;
    }
  }
  // The interpolation ends at 12287 upwards and 4097 downwards, so the flat parts take over from
  // 12288 and 4096.
  for (int b = 12288; b < kBendValues; ++b)
    factors_[static_cast<std::size_t>(b)] = kUpBendGains[8];
  for (int b = 0; b <= 4096; ++b)
    factors_[static_cast<std::size_t>(b)] = kDownBendGains[8];
  reference_ = kUpBendGains[4];
}

int BendGainTable::correctedLevel(std::int32_t amplitude, std::int32_t maxAmplitude,
                                  int bend) const {
  // The loudest amplitude gives 127 at bend 10240, where factor and reference cancel, but 102 at
  // the centre.
  double x = amplitude * 127.0;
  x = x * 127.0;
  x = x / factors_[static_cast<std::size_t>(bend)];
  x = x * reference_;
  x = x / maxAmplitude;
  return static_cast<int>(std::trunc(std::sqrt(x) + 0.5));
}

}  // namespace tessaline
