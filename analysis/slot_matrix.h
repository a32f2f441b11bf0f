#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/frame_table.h"

namespace tessaline {

// A table of one row per frame and one signed 32-bit column per slot (slot c is MIDI channel c).
// Sized from the frame count of each conversion; its storage is kept for the next one.
class SlotMatrix {
 public:
  using Row = std::array<std::int32_t, kSlotsPerFrame>;

  // rows rows, every entry 0.
  void reset(std::size_t rows) { rows_.assign(rows, Row{}); }
  std::size_t rowCount() const { return rows_.size(); }
  Row& operator[](std::size_t row) { return rows_[row]; }
  const Row& operator[](std::size_t row) const { return rows_[row]; }

 private:
  std::vector<Row> rows_;
};

}  // namespace tessaline
