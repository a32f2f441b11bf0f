#pragma once

#include <cstdint>
#include <vector>

#include "frames/frame_table.h"

namespace tessaline::testing {

// Builds DAT file contents frame by frame for tests.
class DatBuilder {
 public:
  explicit DatBuilder(int frames = 0) : frames_(static_cast<std::size_t>(frames)) {}

  DatBuilder& set(int frame, int slot, std::int32_t amplitude, std::int32_t frequency);
  // Slot sounds with the same amplitude and frequency over frames [first, last].
  DatBuilder& steady(int slot, int first, int last, std::int32_t amplitude, std::int32_t frequency);

  std::vector<AnalysisFrame>& frames() { return frames_; }
  // The file's bytes, little-endian, plus any trailing bytes of a partial frame.
  std::vector<std::uint8_t> bytes(std::size_t trailingBytes = 0) const;

 private:
  std::vector<AnalysisFrame> frames_;
};

// An in-memory frame table with the padding a loaded file has.
class FrameBlock {
 public:
  explicit FrameBlock(const std::vector<AnalysisFrame>& frames);
  FrameTable table() { return {storage_.data(), count_}; }
  AnalysisFrame& operator[](std::size_t f) { return storage_[f]; }

 private:
  std::vector<AnalysisFrame> storage_;
  std::int32_t count_;
};

}  // namespace tessaline::testing
