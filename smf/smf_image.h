#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>

#include "platform/large_block.h"

namespace tessaline {

// The largest delta-time a Standard MIDI File can hold: four bytes of seven bits.
inline constexpr std::uint32_t kMaxDeltaTime = 0x0FFFFFFF;

// A Standard MIDI File being built in memory. It grows as needed, doubling: past its first room
// into large pages, and beyond them through realloc, which moves large blocks without copying
// them (and without holding both); appending is the inner loop of every channel track. Its
// storage is kept from one conversion to the next.
class SmfImage {
 public:
  void clear() { size_ = 0; }
  void put(std::uint8_t byte) {
    if (size_ == capacity_)
      grow(1);
    bytes_.get()[size_++] = byte;
  }
  void put(std::initializer_list<std::uint8_t> bytes) {
    put(std::span(bytes.begin(), bytes.size()));
  }
  void put(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > capacity_ - size_)
      grow(bytes.size());
    if (!bytes.empty())
      std::memcpy(bytes_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  // Room for up to `most` bytes at the end, to be written directly and then counted in with
  // added(): the inner loop's way to append an event without a copy.
  std::uint8_t* space(std::size_t most) {
    if (most > capacity_ - size_)
      grow(most);
    return bytes_.get() + size_;
  }
  void added(std::size_t count) { size_ += count; }
  // Room for at least bytes in all, its pages made present now.
  void reserve(std::size_t bytes);
  // Writes value big-endian into the four bytes at offset (a chunk length).
  void patchLength(std::size_t offset, std::uint32_t value);

  std::size_t size() const { return size_; }
  std::span<const std::uint8_t> bytes() const { return {bytes_.get(), size_}; }

 private:
  // Room for at least `more` bytes beyond size_.
  void grow(std::size_t more);

  struct Free {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<std::uint8_t, Free> bytes_;  // its first size_ bytes are the file so far
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// ticks (0 .. kMaxDeltaTime) as a variable-length quantity in out, most significant group first;
// returns the byte count, 1 to 4.
inline std::size_t variableLength(std::uint32_t ticks, std::uint8_t* out) {
  if (ticks < 0x80) {
    out[0] = static_cast<std::uint8_t>(ticks);
    return 1;
  }
  std::size_t count = 2;
  while (count < 4 && (ticks >> (7 * count)) != 0)
    ++count;
  for (std::size_t i = 0; i < count; ++i) {
    const auto group = static_cast<std::uint8_t>((ticks >> (7 * (count - 1 - i))) & 0x7F);
    out[i] = i + 1 < count ? static_cast<std::uint8_t>(group | 0x80) : group;
  }
  return count;
}

// Appends ticks (0 .. kMaxDeltaTime) as a variable-length quantity: seven bits a byte, most
// significant group first, the top bit set on all but the last byte, 1 to 4 bytes.
void writeVariableLength(SmfImage& image, std::uint32_t ticks);

// Appends the delta-time of the event that follows. Ticks beyond kMaxDeltaTime are carried by
// filler events first: delta kMaxDeltaTime and an empty Text meta event, as often as needed, so
// that the next event keeps its exact tick.
void writeDeltaTime(SmfImage& image, std::int64_t ticks);

}  // namespace tessaline
