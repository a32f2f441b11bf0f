/*
 * Allocates the table of kept logarithms once and zeroes it, since a zero entry counts as not yet
 * worked out.
 */
#include "frames/frequency_logs.h"

#include <algorithm>
#include <new>

namespace tessaline {

bool FrequencyLogs::prepare() noexcept {
  if (kept_ != nullptr)
    return true;
  try {
    auto table = platform::makeLargeArray<double>(kKeptFields);
    std::fill_n(table.get(), kKeptFields, 0.0);
    kept_ = std::move(table);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace tessaline
