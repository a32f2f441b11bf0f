#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/frame_table.h"

namespace tessaline {

// Every order of slots 0 .. voices-1, in lexicographic order: entry 0 is the identity, and of two
// orders with the same matching cost the earlier entry wins. An entry packs one order as eight
// 3-bit fields, bits 3i .. 3i+2 naming the slot that moves to position i; positions voices .. 7
// name their own slot. The storage is kept from one conversion to the next.
class PermutationTable {
 public:
  using Entry = std::uint32_t;

  // voices: 0 .. 8; voices! entries afterwards.
  void fill(int voices);

  std::size_t size() const { return entries_.size(); }
  Entry operator[](std::size_t k) const { return entries_[k]; }

 private:
  std::vector<Entry> entries_;
};

// The slot that moves to position (0 .. 7) in a packed order.
constexpr int slotAt(PermutationTable::Entry order, int position) {
  return static_cast<int>((order >> (3 * position)) & 7u);
}

}  // namespace tessaline
