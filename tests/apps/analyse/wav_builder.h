#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tessaline::testing {

enum class WavCoding { pcm16, float32 };

// A RIFF WAVE file of interleaved samples (full scale 1.0). declaredDataBytes, when given, is
// written as the data chunk's length instead of the true one (a file that claims more).
std::vector<std::uint8_t> wavBytes(WavCoding coding, int channels, std::uint32_t sampleRate,
                                   const std::vector<float>& interleaved,
                                   std::optional<std::uint32_t> declaredDataBytes = {});

}  // namespace tessaline::testing
