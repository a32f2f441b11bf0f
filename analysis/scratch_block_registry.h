#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "analysis/frame_table.h"
#include "platform/large_block.h"

namespace tessaline {

// Owns the memory blocks that frame tables are read into, and gives them back together.
class ScratchBlockRegistry {
 public:
  static constexpr int kCapacity = 256;

  ScratchBlockRegistry() = default;
  ScratchBlockRegistry(const ScratchBlockRegistry&) = delete;
  ScratchBlockRegistry& operator=(const ScratchBlockRegistry&) = delete;
  ~ScratchBlockRegistry() { releaseAll(); }

  // A block of at least byteCount bytes (above 0), aligned for frames, its contents unset.
  // Every request takes the next entry, also when the system has no memory to give; then, and
  // when all entries are taken, the result is null.
  AnalysisFrame* allocate(std::int64_t byteCount);
  // Gives every block back, the last recorded first.
  void releaseAll();
  int entryCount() const { return count_; }

 private:
  std::array<platform::LargeArray<AnalysisFrame>, kCapacity> blocks_;
  int count_ = 0;
};

}  // namespace tessaline
