#include "smf/smf_image.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <utility>

#include "platform/large_block.h"

namespace tessaline {
namespace {

// The first room an image takes: enough for the tracks of short files.
constexpr std::size_t kFirstCapacity = std::size_t{1} << 16;

// Past the first room, and up to this size, the image moves into large pages (copied: realloc
// would not keep the large-page alignment): filling a long track through small pages takes a
// fault every 4 KiB. Beyond this size realloc moves the block without copying it or holding both.
constexpr std::size_t kLargePagedGrowth = std::size_t{16} << 20;

}  // namespace

void SmfImage::grow(std::size_t more) {
  std::size_t capacity = std::max({capacity_ * 2, size_ + more, kFirstCapacity});
  if (capacity > kFirstCapacity && capacity <= kLargePagedGrowth) {
    capacity = platform::roundedToLargePages(capacity);
    auto* bytes = static_cast<std::uint8_t*>(platform::allocateLargeBlock(capacity));
    if (bytes == nullptr)
      throw std::bad_alloc();
    if (size_ != 0)
      std::memcpy(bytes, bytes_.get(), size_);
    bytes_.reset(bytes);
    capacity_ = capacity;
    return;
  }
  auto* bytes = static_cast<std::uint8_t*>(std::realloc(bytes_.get(), capacity));
  if (bytes == nullptr)
    throw std::bad_alloc();
  bytes_.release();
  bytes_.reset(bytes);
  // The first room is written next, from end to end.
  if (capacity == kFirstCapacity)
    platform::prefaultPages(bytes + size_, capacity - size_);
  capacity_ = capacity;
  platform::adviseLargePages(bytes, capacity);
}

void SmfImage::reserve(std::size_t bytes) {
  if (bytes <= capacity_)
    return;
  grow(bytes - size_);
  platform::prefaultPages(bytes_.get() + size_, capacity_ - size_);
}

void SmfImage::patchLength(std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes_.get()[offset + static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(value >> (24 - 8 * i));
  }
}

void writeVariableLength(SmfImage& image, std::uint32_t ticks) {
  assert(ticks <= kMaxDeltaTime && "longer times go through writeDeltaTime");
  std::uint8_t bytes[4];
  const std::size_t count = variableLength(ticks, bytes);
  image.put(std::span<const std::uint8_t>(bytes, count));
}

void writeDeltaTime(SmfImage& image, std::int64_t ticks) {
  while (ticks > kMaxDeltaTime) {
    writeVariableLength(image, kMaxDeltaTime);
    image.put({0xFF, 0x01, 0x00});  // Text meta event of no text: holds the time, says nothing
    ticks -= kMaxDeltaTime;
  }
  writeVariableLength(image, static_cast<std::uint32_t>(ticks));
}

}  // namespace tessaline
