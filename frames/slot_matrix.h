#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "frames/frame_table.h"
#include "platform/large_block.h"

namespace tessaline {

// A table of one row per frame and, unless said otherwise, one column per slot (slot c is MIDI
// channel c). Sized from the frame count of each conversion; its storage is kept for the next one
// and grows only when a longer table needs it.
template <typename Entry, std::size_t columns = kSlotsPerFrame>
class SlotTable {
 public:
  using Row = std::array<Entry, columns>;

  // rows rows, every entry 0.
  void reset(std::size_t rows) {
    resizeForOverwrite(rows);
    std::fill_n(rows_.get(), rows, Row{});
  }
  // rows rows whose entries are left as they are: for a caller that writes every row before it
  // reads it, so that nothing is cleared twice.
  void resizeForOverwrite(std::size_t rows) {
    if (rows > capacity_) {
      rows_ = platform::makeLargeArray<Row>(rows);
      capacity_ = rows;
    }
    rowCount_ = rows;
  }
  // Makes the pages of the storage present now, ahead of the writes that would fault them in.
  void prefault() { platform::prefaultPages(rows_.get(), capacity_ * sizeof(Row)); }
  std::size_t rowCount() const { return rowCount_; }
  Row& operator[](std::size_t row) { return rows_[row]; }
  const Row& operator[](std::size_t row) const { return rows_[row]; }

 private:
  platform::LargeArray<Row> rows_;
  std::size_t rowCount_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tessaline
