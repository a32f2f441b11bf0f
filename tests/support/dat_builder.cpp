/*
 * Builds analysis frames in memory for tests, either as raw file bytes or as a padded table of its
 * own that can be altered in place.
 */
#include "tests/support/dat_builder.h"

#include <cstring>

namespace tessaline::testing {

DatBuilder& DatBuilder::set(int frame, int slot, std::int32_t amplitude, std::int32_t frequency) {
  if (static_cast<std::size_t>(frame) >= frames_.size()) {
    // Grows the table to reach the frame: setting frame 5 of an empty builder creates frames 0 to
    // 5.
    frames_.resize(static_cast<std::size_t>(frame) + 1);
  }
  frames_[static_cast<std::size_t>(frame)].slots[static_cast<std::size_t>(slot)] =
      PartialEntry{amplitude, frequency};
  return *this;
}

DatBuilder& DatBuilder::steady(int slot, int first, int last, std::int32_t amplitude,
                               std::int32_t frequency) {
  for (int f = first; f <= last; ++f)
    set(f, slot, amplitude, frequency);
  return *this;
}

std::vector<std::uint8_t> DatBuilder::bytes(std::size_t trailingBytes) const {
  std::vector<std::uint8_t> out(frames_.size() * sizeof(AnalysisFrame) + trailingBytes, 0x5A);
  if (!frames_.empty())
    std::memcpy(out.data(), frames_.data(), frames_.size() * sizeof(AnalysisFrame));
  return out;
}

FrameBlock::FrameBlock(const std::vector<AnalysisFrame>& frames)
    : storage_(frames), count_(static_cast<std::int32_t>(frames.size())) {
  // The count was taken from the argument, so the padding frames added here stay outside the
  // table.
  storage_.resize(frames.size() + kFrameTablePadding / kFrameBytes, AnalysisFrame{});
}

}  // namespace tessaline::testing
