#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace tessaline {

// The largest delta-time a Standard MIDI File can hold: four bytes of seven bits.
inline constexpr std::uint32_t kMaxDeltaTime = 0x0FFFFFFF;

// A Standard MIDI File being built in memory. It grows as needed; its storage is kept from one
// conversion to the next.
class SmfImage {
 public:
  void clear() { bytes_.clear(); }
  void put(std::uint8_t byte) { bytes_.push_back(byte); }
  void put(std::initializer_list<std::uint8_t> bytes) {
    put(std::span(bytes.begin(), bytes.size()));
  }
  void put(std::span<const std::uint8_t> bytes) {
    // resize and copy rather than vector::insert, which trips a false GCC 12 overflow warning
    const std::size_t at = bytes_.size();
    bytes_.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // Writes value big-endian into the four bytes at offset (a chunk length).
  void patchLength(std::size_t offset, std::uint32_t value);

  std::size_t size() const { return bytes_.size(); }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Appends ticks (0 .. kMaxDeltaTime) as a variable-length quantity: seven bits a byte, most
// significant group first, the top bit set on all but the last byte, 1 to 4 bytes.
void writeVariableLength(SmfImage& image, std::uint32_t ticks);

// Appends the delta-time of the event that follows. Ticks beyond kMaxDeltaTime are carried by
// filler events first: delta kMaxDeltaTime and an empty Text meta event, as often as needed, so
// that the next event keeps its exact tick.
void writeDeltaTime(SmfImage& image, std::int64_t ticks);

}  // namespace tessaline
