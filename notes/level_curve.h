#pragma once

#include <cstdint>

#include "notes/device_profile.h"

namespace tessaline {

// MIDI level 0..127 of an amplitude (0 .. maxAmplitude, maxAmplitude >= 1) on the device's curve:
// linear for the Vornalyte, square root for the others. Level 127 is the loudest amplitude.
int levelFromAmplitude(std::int32_t amplitude, std::int32_t maxAmplitude, MidiDevice device);

}  // namespace tessaline
