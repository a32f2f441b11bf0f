/*
 * Compares each listed device's profile with a row of expected settings, then looks devices up by
 * name, with the profile's own name and with other spellings.
 */
#include "notes/device_profile.h"

#include <gtest/gtest.h>

namespace tessaline {
namespace {

TEST(DeviceProfile, TableRows) {
  const struct {
    MidiDevice device;
    int split, ceiling, volume;
    LevelCurve curve;
    bool corrected;
  } rows[] = {
      {MidiDevice::vornalyte, 47, 95, 100, LevelCurve::linear, false},
      {MidiDevice::sc88, 12, 113, 127, LevelCurve::squareRoot, true},
      {MidiDevice::sc8850, 47, 95, 100, LevelCurve::squareRoot, false},
      {MidiDevice::msgs, 12, 113, 100, LevelCurve::squareRoot, false},
  };
  for (const auto& row : rows) {
    const DeviceProfile& profile = profileOf(row.device);
    SCOPED_TRACE(profile.name);
    EXPECT_EQ(profile.splitRange, row.split);
    EXPECT_EQ(profile.noteCeiling, row.ceiling);
    EXPECT_EQ(profile.channelVolume, row.volume);
    EXPECT_EQ(profile.levelCurve, row.curve);
    EXPECT_EQ(profile.bendGainCorrection, row.corrected);
    // The profile's name must lead back to the same device, so a renamed profile has to stay known
    // to the lookup.
    EXPECT_EQ(deviceFromName(profile.name), row.device);
  }
  // Lower and upper case are both accepted, but "sc88" without a hyphen yields nullopt, not a
  // default device.
  EXPECT_EQ(deviceFromName("sc-8850"), MidiDevice::sc8850);
  EXPECT_EQ(deviceFromName("VORNALYTE"), MidiDevice::vornalyte);
  EXPECT_EQ(deviceFromName("sc88"), std::nullopt);
}

}  // namespace
}  // namespace tessaline
