/*
 * Checks that fill(n) lists the n! orders of the first n slots lexicographically and leaves the
 * later slots in place, reading the packed entries back through slotAt.
 */
#include "analysis/permutation_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tessaline {
namespace {

std::vector<int> unpack(PermutationTable::Entry entry) {
  std::vector<int> order;
  for (int i = 0; i < kSlotsPerFrame; ++i)
    order.push_back(slotAt(entry, i));
  return order;
}

TEST(PermutationTable, FirstOrdersForFourVoices) {
  PermutationTable table;
  table.fill(4);
  ASSERT_EQ(table.size(), 24u);
  const std::vector<std::vector<int>> expected = {
      {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 3, 2, 4, 5, 6, 7}, {0, 2, 1, 3, 4, 5, 6, 7},
      {0, 2, 3, 1, 4, 5, 6, 7}, {0, 3, 1, 2, 4, 5, 6, 7}, {0, 3, 2, 1, 4, 5, 6, 7},
      {1, 0, 2, 3, 4, 5, 6, 7}, {1, 0, 3, 2, 4, 5, 6, 7}};
  for (std::size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(unpack(table[k]), expected[k]);
  }
  EXPECT_EQ(unpack(table[23]), (std::vector<int>{3, 2, 1, 0, 4, 5, 6, 7}));
  // Slot 0 sits in the lowest three bits: 0x681 ends in 000 001, which reads as 1, then 0. Index 6
  // is the first order starting with 1, after the 3! = 6 that start with 0.
  EXPECT_EQ(table[6], 0xFAC681u);  // 1 0 2 3 4 5 6 7 as 3-bit fields
}

TEST(PermutationTable, HoldsEveryOrderOnceInLexicographicOrder) {
  PermutationTable table;
  for (int voices : {6, 5, 4}) {  // shrinking storage is refilled, not left over
    SCOPED_TRACE(voices);
    table.fill(voices);
    std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6, 7};
    std::size_t k = 0;
    do {
      // Stops before reading past a table that is too short; the count after the loop catches one
      // that is too long.
      ASSERT_LT(k, table.size());
      EXPECT_EQ(unpack(table[k]), expected);
      ++k;
    } while (std::next_permutation(expected.begin(), expected.begin() + voices));
    EXPECT_EQ(k, table.size());
  }
}

}  // namespace
}  // namespace tessaline
