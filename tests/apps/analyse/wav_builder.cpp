/*
 * Builds WAV files in memory, byte by byte, so that tests can have headers and samples an audio
 * library would not write. wavBytes() puts down a fixed header of 44 bytes and then the samples,
 * all through the small put functions, which append in little-endian order whatever the host uses.
 */
#include "tests/apps/analyse/wav_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace tessaline::testing {
namespace {

// Bits above the lower 16 are dropped, which put32 and the signed samples rely on.
void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

void putText(std::vector<std::uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

std::vector<std::uint8_t> wavBytes(WavCoding coding, int channels, std::uint32_t sampleRate,
                                   const std::vector<float>& interleaved,
                                   std::optional<std::uint32_t> declaredDataBytes) {
  // Both widths are even, so the data chunk needs no padding byte.
  const std::uint32_t width = coding == WavCoding::pcm16 ? 2 : 4;
  const auto dataBytes = static_cast<std::uint32_t>(interleaved.size() * width);
  std::vector<std::uint8_t> out;
  putText(out, "RIFF");
  // The RIFF length leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data chunk's head make 36. With 0xFFFFFFFF declared the sum wraps to 35.
  put32(out, 36 + declaredDataBytes.value_or(dataBytes));
  putText(out, "WAVEfmt ");
  put32(out, 16);
  put16(out, coding == WavCoding::pcm16 ? 1 : 3);  // PCM or IEEE float
  put16(out, static_cast<std::uint32_t>(channels));
  put32(out, sampleRate);
  put32(out, sampleRate * width * static_cast<std::uint32_t>(channels));  // bytes per second
  put16(out, width * static_cast<std::uint32_t>(channels));               // block align
  put16(out, width * 8);                                                  // bits per sample
  putText(out, "data");
  put32(out, declaredDataBytes.value_or(dataBytes));
  for (const float sample : interleaved) {
    if (coding == WavCoding::pcm16) {
      // Clipping keeps the product within 16 bits. 0.5 gives 16383.5 and is rounded away from zero
      // to 16384; -1.0 gives -32767.
      const float clipped = std::clamp(sample, -1.0f, 1.0f);
      put16(out,
            static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(clipped * 32767.0f))));
    } else {
      // The bits are copied unchanged and unclipped, so NaN, infinities and huge values reach the
      // reader as they are.
      std::uint32_t bits = 0;
      std::memcpy(&bits, &sample, 4);
      put32(out, bits);
    }
  }
  return out;
}

}  // namespace tessaline::testing
