#include "smf/smf_image.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <utility>

#include "platform/large_block.h"

namespace tessaline {
namespace {

// Up to this size the room an image grows into is made present at once; beyond it the unused
// part of the last growth could be large.
constexpr std::size_t kPrefaultedGrowth = std::size_t{16} << 20;

}  // namespace

void SmfImage::grow(std::size_t more) {
  const std::size_t capacity = std::max({capacity_ * 2, size_ + more, std::size_t{1} << 16});
  auto* bytes = static_cast<std::uint8_t*>(std::realloc(bytes_.get(), capacity));
  if (bytes == nullptr)
    throw std::bad_alloc();
  bytes_.release();
  bytes_.reset(bytes);
  // The new room is written next, from end to end unless this is the last growth.
  if (capacity <= kPrefaultedGrowth)
    platform::prefaultPages(bytes + size_, capacity - size_);
  capacity_ = capacity;
  platform::adviseLargePages(bytes, capacity);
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
