#include "analysis/permutation_table.h"

#include <algorithm>
#include <array>

namespace tessaline {
namespace {

constexpr std::size_t factorial(int n) {
  return n <= 1 ? 1 : static_cast<std::size_t>(n) * factorial(n - 1);
}

}  // namespace

void PermutationTable::fill(int voices) {
  voices = std::clamp(voices, 0, kSlotsPerFrame);
  entries_.resize(factorial(voices));
  for (std::size_t k = 0; k < entries_.size(); ++k) {
    std::array<int, kSlotsPerFrame> slots{0, 1, 2, 3, 4, 5, 6, 7};
    // k in the factorial number system: digit l picks one of the voices - l slots still free,
    // counted in ascending order, which enumerates the orders lexicographically.
    for (int l = 0; l < voices; ++l) {
      const auto digit =
          static_cast<int>(k / factorial(voices - 1 - l) % static_cast<std::size_t>(voices - l));
      std::rotate(slots.begin() + l, slots.begin() + l + digit, slots.begin() + l + digit + 1);
    }
    Entry packed = 0;
    for (int i = 0; i < kSlotsPerFrame; ++i)
      packed |= static_cast<Entry>(slots[i]) << (3 * i);
    entries_[k] = packed;
  }
}

}  // namespace tessaline
