#pragma once

#include <cstdint>
#include <vector>

namespace tessaline {

// A SoundFont 2 of one pure sine instrument, the preview's own sound. It answers the program that
// every channel track selects (bank 8 program 80) and the same program of bank 0. Unlike a plain
// SoundFont it plays a bend sensitivity of 24 semitones as exactly 2400 cents, sits half a cent
// sharp to centre a renderer's truncation of pitch to whole cents, and asks for the shortest
// release the format knows (1 ms), so that a note released under a new note's bend dies at once.
// FluidSynth stretches every release to at least about 16 ms, which is what the preview then plays.
std::vector<std::uint8_t> sineSoundFont();

// Design figures, for tests and the documentation.
inline constexpr int kSineRootKey = 69;               // plays the sample at its own rate
inline constexpr double kSineSharpCents = 0.5;        // intended pitch offset at every key
inline constexpr int kSineReleaseTimecents = -12000;  // 2^(-12000/1200) s = 1 ms
inline constexpr int kSinePeak = 16384;               // sample peak: -6 dB of full scale

}  // namespace tessaline
