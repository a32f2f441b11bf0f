#include "command_line/console_output_win32.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaline {
namespace {

// What may be converted now: a sequence cut off at the end of the buffer waits for its last bytes,
// bytes that no further byte can complete go out at once.
TEST(WholeUtf8Prefix, HoldsBackOnlyAnUnfinishedLastSequence) {
  const struct {
    const char* name;
    std::string text;
    std::size_t whole;
  } cases[] = {
      {"empty", "", 0},
      {"ASCII", "abc", 3},
      {"a whole Japanese character", "a\xE7\xB5\x82", 4},
      {"its first byte only", "a\xE7", 1},
      {"its first two bytes", "a\xE7\xB5", 1},
      {"a whole four-byte character", "\xF0\x9F\x8E\xB5", 4},
      {"three of its four bytes", "x\xF0\x9F\x8E", 1},
      {"a two-byte character cut", "\xC3", 0},
      {"a byte that begins nothing", "a\xFF", 2},
      {"stray continuation bytes", "ab\x80\x80\x80", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wholeUtf8Prefix(c.text), c.whole);
  }
}

}  // namespace
}  // namespace tessaline
