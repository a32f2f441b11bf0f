#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace tessaline::platform {

// The large tables of a conversion are filled from end to end just after they are allocated. On
// Linux they are asked for in 2 MiB pages: filling one then costs a page fault per 2 MiB instead
// of one per 4 KiB (each fault is dear, and dearer still on a virtual machine), and the walks
// over it miss the TLB far less.
inline constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;

// Blocks from this size up take large pages: filling 256 KiB through small pages (64 faults)
// costs more than filling a whole large page, and the rounding adds at most 1.75 MiB to a block.
inline constexpr std::size_t kLargePagesFromBytes = kLargePageBytes / 8;

// bytes rounded up to whole large pages (0 when that overflows).
inline constexpr std::size_t roundedToLargePages(std::size_t bytes) {
  const std::size_t rounded = (bytes + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes;
  return rounded < bytes ? 0 : rounded;
}

// A block of at least bytes (above 0), its contents unset; from kLargePagesFromBytes up it is
// aligned to kLargePageBytes and rounded up to whole large pages. Null when there is no memory.
// Give it back with std::free.
void* allocateLargeBlock(std::size_t bytes) noexcept;

// Asks for large pages for the part of a block of this size that can have them: for a block that
// was allocated some other way (realloc).
void adviseLargePages(void* start, std::size_t bytes) noexcept;

// Makes the pages of a block that is about to be written present now, in one call: a page made
// present with the others costs a small part of a fault of its own.
// allocateLargeBlock does it for blocks from kPrefaultFromBytes up to kLargePagesFromBytes (larger
// ones take large pages instead).
inline constexpr std::size_t kPrefaultFromBytes = std::size_t{64} << 10;
void prefaultPages(void* start, std::size_t bytes) noexcept;

struct FreeBlock {
  void operator()(void* block) const { std::free(block); }
};

// An owned array of trivial entries in a large block, contents unset; throws std::bad_alloc when
// there is no memory.
template <typename Entry>
using LargeArray = std::unique_ptr<Entry[], FreeBlock>;

template <typename Entry>
LargeArray<Entry> makeLargeArray(std::size_t count) {
  static_assert(std::is_trivially_default_constructible_v<Entry> &&
                std::is_trivially_destructible_v<Entry>);
  if (count > SIZE_MAX / sizeof(Entry))
    throw std::bad_alloc();
  void* block = allocateLargeBlock(std::max<std::size_t>(count, 1) * sizeof(Entry));
  if (block == nullptr)
    throw std::bad_alloc();
  return LargeArray<Entry>(static_cast<Entry*>(block));
}

}  // namespace tessaline::platform
