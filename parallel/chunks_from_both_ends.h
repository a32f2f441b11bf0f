#pragma once

#include <atomic>
#include <cstdint>

namespace tessaline::parallel {

// Chunks 0 .. count-1 of a piece of work that two cores share from opposite ends: one takes them
// from the first forwards, the other from the last backwards, until they meet. A core that has
// something else to do first joins in whenever it is through, and neither waits for the other.
class ChunksFromBothEnds {
 public:
  explicit ChunksFromBothEnds(std::int32_t count)
      : ends_(pack(0, static_cast<std::uint32_t>(count > 0 ? count : 0))) {}

  // The first chunk nobody has taken; false once every chunk is taken.
  bool takeFirst(std::int32_t& chunk) { return take(chunk, false); }
  // The last chunk nobody has taken; false once every chunk is taken.
  bool takeLast(std::int32_t& chunk) { return take(chunk, true); }

 private:
  // The next chunk at the front, and one past the last at the back.
  static std::uint64_t pack(std::uint32_t front, std::uint32_t back) {
    return std::uint64_t{back} << 32 | front;
  }

  bool take(std::int32_t& chunk, bool fromBack) {
    std::uint64_t ends = ends_.load(std::memory_order_relaxed);
    for (;;) {
      auto front = static_cast<std::uint32_t>(ends);
      auto back = static_cast<std::uint32_t>(ends >> 32);
      if (front >= back)
        return false;
      const std::uint32_t taken = fromBack ? --back : front++;
      if (ends_.compare_exchange_weak(ends, pack(front, back), std::memory_order_relaxed)) {
        chunk = static_cast<std::int32_t>(taken);
        return true;
      }
    }
  }

  std::atomic<std::uint64_t> ends_;
};

}  // namespace tessaline::parallel
