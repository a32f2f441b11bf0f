#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

#include "platform/large_block.h"

namespace tessaline {

// std::log(field / 10.0) of frequency fields (tenths of a hertz), each worked out once and kept.
// A file lists a few tens of thousands of different fields, each again and again, and the pitch
// matrix and the pitch bends both take the logarithm of every sounding one: keeping them halves
// the logarithms of a conversion and then some. The kept values are the very results of std::log,
// so everything computed from them stays the same to the bit.
//
// Fields from 0 up to kKeptFields - 1 are kept (26 kHz and more, past anything audible); others
// are worked out each time. Until prepare() has given it a table, nothing is kept. Safe to use
// from two threads at once: both would keep the same value.
class FrequencyLogs {
 public:
  static constexpr std::int32_t kKeptFields = std::int32_t{1} << 18;  // a 2 MiB table

  // Gives the logs a table of their own (if they have none yet); false when there is no memory
  // for one, which leaves every logarithm to be worked out each time.
  bool prepare() noexcept;

  // Starts bringing in the entry of a field that of() will soon be asked for: the table is larger
  // than the caches keep beside the frames streaming past.
  void prefetch(std::int32_t field) const {
    if (static_cast<std::uint32_t>(field) < static_cast<std::uint32_t>(kKeptFields) &&
        kept_ != nullptr)
      __builtin_prefetch(&kept_[field]);
  }

  double of(std::int32_t field) const {
    if (static_cast<std::uint32_t>(field) >= static_cast<std::uint32_t>(kKeptFields) ||
        kept_ == nullptr)
      return std::log(field / 10.0);
    // 0 marks an empty entry: the one field whose logarithm is 0 (10, 1 Hz) is simply never kept.
    std::atomic_ref<double> entry(kept_[field]);
    double value = entry.load(std::memory_order_relaxed);
    if (value == 0.0) {
      value = std::log(field / 10.0);
      entry.store(value, std::memory_order_relaxed);
    }
    return value;
  }

 private:
  platform::LargeArray<double> kept_;
};

// Logs with no table: every logarithm worked out each time.
inline const FrequencyLogs kUnkeptLogs{};

}  // namespace tessaline
