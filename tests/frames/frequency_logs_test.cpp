#include "frames/frequency_logs.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace tessaline {
namespace {

std::uint64_t bitsOf(double value) {
  return std::bit_cast<std::uint64_t>(value);
}

// The fields either side of each edge: the one field whose logarithm is 0 (the empty mark), the
// ends of the kept range, and fields without a frequency.
constexpr std::int32_t kFields[] = {1,
                                    9,
                                    10,
                                    11,
                                    4400,
                                    2616,
                                    199999,
                                    FrequencyLogs::kKeptFields - 1,
                                    FrequencyLogs::kKeptFields,
                                    INT_MAX,
                                    0,
                                    -1,
                                    INT_MIN};

TEST(FrequencyLogs, GiveTheLibraryLogarithmToTheBitWhetherKeptOrNot) {
  FrequencyLogs kept;
  ASSERT_TRUE(kept.prepare());
  ASSERT_TRUE(kept.prepare());  // once is enough; again changes nothing
  for (const char* round : {"worked out", "kept"}) {
    SCOPED_TRACE(round);
    for (const std::int32_t field : kFields) {
      SCOPED_TRACE(field);
      const std::uint64_t expected = bitsOf(std::log(field / 10.0));
      EXPECT_EQ(bitsOf(kept.of(field)), expected);
      EXPECT_EQ(bitsOf(kUnkeptLogs.of(field)), expected);
    }
  }
}

// Two threads that meet the same fields at the same time keep the same values.
TEST(FrequencyLogs, TwoThreadsFillingTogetherKeepTheSameValues) {
  FrequencyLogs kept;
  ASSERT_TRUE(kept.prepare());
  constexpr std::int32_t kFirst = 4000, kCount = 20000;
  std::vector<double> forwards(kCount), backwards(kCount);
  std::thread other([&] {
    for (std::int32_t i = kCount; i-- > 0;)
      backwards[static_cast<std::size_t>(i)] = kept.of(kFirst + i);
  });
  for (std::int32_t i = 0; i < kCount; ++i)
    forwards[static_cast<std::size_t>(i)] = kept.of(kFirst + i);
  other.join();
  for (std::int32_t i = 0; i < kCount; ++i) {
    const std::uint64_t expected = bitsOf(std::log((kFirst + i) / 10.0));
    ASSERT_EQ(bitsOf(forwards[static_cast<std::size_t>(i)]), expected) << kFirst + i;
    ASSERT_EQ(bitsOf(backwards[static_cast<std::size_t>(i)]), expected) << kFirst + i;
    ASSERT_EQ(bitsOf(kept.of(kFirst + i)), expected) << kFirst + i;
  }
}

}  // namespace
}  // namespace tessaline
