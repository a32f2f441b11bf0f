#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace tessaline {

// The DAT file is read straight into memory and used in place: its little-endian fields are the
// host's own only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "frames are read in place");

inline constexpr int kSlotsPerFrame = 8;
inline constexpr std::int64_t kFrameBytes = 64;
// Zero bytes kept after the file's data, so that writes up to two frames past the last whole
// frame (moved notes clear the three frames after them) stay inside the table.
inline constexpr std::int64_t kFrameTablePadding = 1024;

// One partial of one frame, exactly as stored in the file.
struct PartialEntry {
  std::int32_t amplitude;  // linear, on the file's own scale; 0 is silence
  std::int32_t frequency;  // tenths of a hertz (4400 is 440.0 Hz); 0 or less: no frequency
};

// 1/60 s of sound: slot s is partial (voice) s, and after note allocation MIDI channel s.
struct AnalysisFrame {
  std::array<PartialEntry, kSlotsPerFrame> slots;
};
static_assert(sizeof(AnalysisFrame) == kFrameBytes);

// The frames of one file in memory. frames[0 .. frameCount-1] are the data; at least
// kFrameTablePadding bytes follow them (zero, apart from a trailing partial frame's bytes).
struct FrameTable {
  AnalysisFrame* frames = nullptr;
  std::int32_t frameCount = 0;
};

}  // namespace tessaline
