#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tessaline::testing {

// Reads a Standard MIDI File strictly and returns what is wrong with it, or an empty text: the
// header, the track count, every chunk length, every delta-time a variable-length quantity of at
// most four bytes, every event complete with seven-bit data, running status only inside the setup
// block at the head of a channel track (events 4 to 35), End of Track closing every track.
std::string checkSmf(std::span<const std::uint8_t> file, int expectedTracks);

}  // namespace tessaline::testing
