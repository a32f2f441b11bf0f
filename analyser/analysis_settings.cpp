/*
 * Tests the settings in turn and returns the message for the first one out of range, or an empty
 * text.
 */
#include "analyser/analysis_settings.h"

#include <cmath>

namespace tessaline::audio {

std::string checkSettings(const AnalysisSettings& settings) {
  if (settings.partials < 1 || settings.partials > kSlotCount)
    return "the number of partials must be 1 to 8";
  // The negated form also refuses NaN, for which every comparison is false.
  if (!(settings.lowestHz >= kMinLowestHz && settings.lowestHz <= kMaxLowestHz))
    return "the lowest frequency must be 20 to 5000 Hz";
  if (!(settings.highestHz > settings.lowestHz && settings.highestHz <= kMaxHighestHz))
    return "the highest frequency must be above the lowest and at most 100000 Hz";
  if (!(settings.floorDb >= kMinFloorDb && settings.floorDb <= kMaxFloorDb))
    return "the floor must be -160 to 0 dB";
  return {};
}

}  // namespace tessaline::audio
