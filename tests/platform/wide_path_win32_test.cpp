#include "platform/wide_path_win32.h"

#include <gtest/gtest.h>

#include <string>

namespace tessaline::platform {
namespace {

std::string repeated(std::string_view text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i)
    out += text;
  return out;
}

// The limit counts UTF-16 units, as the system does: a Japanese character is three UTF-8 bytes
// but one unit, a character beyond the basic plane four bytes but two units.
TEST(WidePath, RefusesPathsOf260UnitsOrMore) {
  const struct {
    const char* name;
    std::string path;
    std::size_t units;  // 0: refused
  } cases[] = {
      {"259 ASCII characters", "C:\\" + std::string(256, 'a'), 259},
      {"260 ASCII characters", "C:\\" + std::string(257, 'a'), 0},
      {"259 units of Japanese, 771 bytes", "C:\\" + repeated("音", 256), 259},
      {"260 units of Japanese", "C:\\" + repeated("音", 257), 0},
      {"128 pairs and 3 units: 259", "C:\\" + repeated("\xF0\x9F\x8E\xB5", 128), 259},
      {"129 pairs and 3 units: 261", "C:\\" + repeated("\xF0\x9F\x8E\xB5", 129), 0},
      {"one unit", "a", 1},
      {"empty", "", 0},
      {"a NUL inside", std::string("a\0b.dat", 7), 0},
      {"a lone continuation byte", "C:\\\x80.dat", 0},
      {"a cut-off sequence", "C:\\\xE9\x9F.dat", 0},
      {"an encoded surrogate", "C:\\\xED\xA0\x80.dat", 0},
      {"an overlong slash", "C:\\\xC0\xAF.dat", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto wide = widePath(c.path);
    if (c.units == 0) {
      EXPECT_FALSE(wide.has_value());
    } else {
      ASSERT_TRUE(wide.has_value());
      EXPECT_EQ(wide->size(), c.units);
    }
  }
}

TEST(WidePath, KeepsEveryCharacter) {
  EXPECT_EQ(widePath("C:\\データ\\母音.dat"), std::wstring(L"C:\\データ\\母音.dat"));
}

TEST(ExtendedLengthForm, PrefixesDrivesAndShares) {
  EXPECT_EQ(extendedLengthForm(L"C:\\a\\b.mid"), L"\\\\?\\C:\\a\\b.mid");
  EXPECT_EQ(extendedLengthForm(L"\\\\server\\share\\b.mid"), L"\\\\?\\UNC\\server\\share\\b.mid");
  EXPECT_EQ(extendedLengthForm(L"\\\\?\\C:\\b.mid"), L"\\\\?\\C:\\b.mid");
  EXPECT_EQ(extendedLengthForm(L"\\\\.\\C:\\b.mid"), L"\\\\.\\C:\\b.mid");
}

// The made-up name stays plain while its full path is within the limit, and takes the
// extended-length form once its full path reaches the limit, relative names included.
TEST(UnlimitedPath, TakesTheExtendedFormOnlyPastTheLimit) {
  const std::wstring shortPath = L"C:\\folder\\.tessaline-0123abcd";
  EXPECT_EQ(unlimitedPath(shortPath), shortPath);
  EXPECT_EQ(unlimitedPath(L"C:\\folder/sub\\x"), L"C:\\folder\\sub\\x");

  const std::wstring longPath = L"C:\\" + std::wstring(250, L'd') + L"\\.tessaline-0123abcd";
  EXPECT_EQ(unlimitedPath(longPath), L"\\\\?\\" + longPath);

  const std::wstring relative = L".tessaline-0123abcd";
  const std::wstring resolved = unlimitedPath(relative);
  EXPECT_TRUE(resolved.ends_with(L"\\" + relative));
  EXPECT_EQ(resolved.starts_with(L"\\\\?\\"), resolved.size() >= kMaxPathUnits + 4);
}

}  // namespace
}  // namespace tessaline::platform
