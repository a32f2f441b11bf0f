/*
 * Checks the two readers of number text, which take the longest valid prefix and give 0 when there
 * is none. The real reader goes to infinity when the value is too large, while the integer reader
 * stops at the limits of 32 bits.
 */
#include "convert/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace tessaline {
namespace {

TEST(ReadDecimalReal, ReadsTheLongestDecimalPrefix) {
  const double kInf = std::numeric_limits<double>::infinity();
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"120.0", 120.0},
      {"  \t120.5", 120.5},
      {"120bpm", 120.0},
      {"+97.3", 97.3},
      {"-5", -5.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e3", 1000.0},
      {"1E+2x", 100.0},
      {"2e", 2.0},
      {"3e+", 3.0},
      {"1,5", 1.0},
      {"", 0.0},
      {"abc", 0.0},
      {".", 0.0},
      {"-", 0.0},
      {"0x1A", 0.0},
      {"inf", 0.0},
      {"nan", 0.0},
      {"-infinity", 0.0},
      {" 1e999", kInf},
      {"-1e999", -kInf},
      {"1e-999", 0.0},
      {"1000.0000000000001", 1000.0000000000001},
      {"29.999999999999999999", 30.0},                // correctly rounded, as strtod
      {"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x90", 0.0},  // full-width digits are not digits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Compared exactly, so a result one rounding step away from the expected double fails.
    EXPECT_EQ(readDecimalReal(c.text), c.value);
  }
}

TEST(ReadDecimalReal, IgnoresTheProcessLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string that the query returned.
  const std::string saved = previous ? previous : "C";
  // POSIX names, then the Windows C run-time's.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
      std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr &&
      std::setlocale(LC_NUMERIC, "German_Germany.1252") == nullptr) {
    GTEST_SKIP() << "no comma locale installed";
  }
  EXPECT_EQ(readDecimalReal("120.5"), 120.5);
  // The locale belongs to the whole process, so leaving it changed would affect the tests that run
  // afterwards.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(ReadDecimalInteger, ReadsLikeAtoiAndSaturates) {
  // Leading zeros do not count towards overflow, so the long row ending in 42 reads as 42. The
  // lowest value is written as -2147483647 - 1 because 2147483648 does not fit an int.
  const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"480", 480},
      {" \n480", 480},
      {"480.9", 480},
      {"+24", 24},
      {"-17abc", -17},
      {"", 0},
      {"x480", 0},
      {"- 5", 0},
      {"0x20", 0},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"99999999999999999999999", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-99999999999999999999", -2147483647 - 1},
      {"000000000000000000000042", 42},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readDecimalInteger(c.text), c.value);
  }
}

}  // namespace
}  // namespace tessaline
