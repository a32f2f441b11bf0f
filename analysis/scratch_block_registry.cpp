/*
 * Hands out blocks from a fixed array used as a stack, with count_ as its top.
 */
#include "analysis/scratch_block_registry.h"

#include <new>

namespace tessaline {

AnalysisFrame* ScratchBlockRegistry::allocate(std::int64_t byteCount) {
  if (byteCount <= 0 || count_ == kCapacity)
    return nullptr;
  // Rounds up to whole frames: one byte more than a frame takes two.
  const auto frames = static_cast<std::size_t>((byteCount + kFrameBytes - 1) / kFrameBytes);
  auto& entry = blocks_[static_cast<std::size_t>(count_++)];
  entry.reset(static_cast<AnalysisFrame*>(platform::allocateLargeBlock(frames * kFrameBytes)));
  return entry.get();
}

void ScratchBlockRegistry::releaseAll() {
  while (count_ > 0)
    blocks_[static_cast<std::size_t>(--count_)].reset();
}

}  // namespace tessaline
