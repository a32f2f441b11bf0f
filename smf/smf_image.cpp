#include "smf/smf_image.h"

#include <cassert>

namespace tessaline {

void SmfImage::patchLength(std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes_[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  }
}

void writeVariableLength(SmfImage& image, std::uint32_t ticks) {
  assert(ticks <= kMaxDeltaTime && "longer times go through writeDeltaTime");
  std::uint8_t groups[4];
  int count = 0;
  do {
    groups[count++] = static_cast<std::uint8_t>(ticks & 0x7F);
    ticks >>= 7;
  } while (ticks != 0 && count < 4);
  while (count > 1)
    image.put(static_cast<std::uint8_t>(groups[--count] | 0x80));
  image.put(groups[0]);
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
