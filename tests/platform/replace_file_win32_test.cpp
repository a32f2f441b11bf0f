#include <gtest/gtest.h>
#include <windows.h>

#include "platform/interrupt_cleanup.h"
#include "platform/replace_file.h"
#include "platform/wide_path_win32.h"
#include "tests/support/temp_folder.h"

namespace tessaline::platform {
namespace {

using testing::TempFolder;

const std::vector<std::uint8_t> kOld = {'o', 'l', 'd'};
const std::vector<std::uint8_t> kNew = {'n', 'e', 'w', '!'};

TEST(ReplaceFileWin32, CreatesANewFileAndReplacesAnOldOne) {
  TempFolder folder;
  const std::string path = folder.file("out.mid");
  EXPECT_EQ(replaceFile(path, kOld), ReplaceStatus::replaced);
  EXPECT_EQ(testing::readBytes(path), kOld);
  EXPECT_EQ(replaceFile(path, kNew), ReplaceStatus::replaced);
  EXPECT_EQ(testing::readBytes(path), kNew);
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.mid"});
}

// A file that must be new is moved in without replacing: an existing one stays byte for byte.
TEST(ReplaceFileWin32, ANewFileNeverReplacesAnother) {
  TempFolder folder;
  const std::string path = folder.file("out.dat");
  EXPECT_EQ(createNewFile(path, kOld), ReplaceStatus::replaced);
  EXPECT_EQ(createNewFile(path, kNew), ReplaceStatus::alreadyExists);
  EXPECT_EQ(testing::readBytes(path), kOld);
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.dat"});
}

// Every refusal leaves the previous output byte for byte and no temporary file behind.
TEST(ReplaceFileWin32, OutputsThatCannotBeReplacedLeaveEverythingAsItWas) {
  TempFolder folder;
  testing::makeFolder(folder.file("folder.mid"));
  const std::string readOnly = folder.file("read-only.mid");
  testing::writeBytes(readOnly, kOld);
  ASSERT_NE(::SetFileAttributesW(widePath(readOnly)->c_str(), FILE_ATTRIBUTE_READONLY), 0);
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"a folder as the path", folder.file("folder.mid")},
      {"a read-only file", readOnly},
      {"a missing folder", folder.file("missing/out.mid")},
      {"an empty path", ""},
      {"a NUL inside the name", readOnly + std::string(1, '\0') + ".mid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(replaceFile(c.path, kNew), ReplaceStatus::cannotCreate);
  }
  EXPECT_EQ(testing::readBytes(readOnly), kOld);
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"folder.mid", "read-only.mid"}));
  ::SetFileAttributesW(widePath(readOnly)->c_str(), FILE_ATTRIBUTE_NORMAL);
}

// An output that another program holds open without letting it be deleted cannot be replaced:
// the new file is refused, the old one stays whole and the temporary file goes.
TEST(ReplaceFileWin32, AnOutputHeldOpenElsewhereStaysAsItWas) {
  TempFolder folder;
  const std::string path = folder.file("held.mid");
  testing::writeBytes(path, kOld);
  for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
    SCOPED_TRACE(share);
    const HANDLE holder = ::CreateFileW(widePath(path)->c_str(), GENERIC_READ, share, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(replaceFile(path, kNew), ReplaceStatus::cannotCreate);
    ::CloseHandle(holder);
    EXPECT_EQ(testing::readBytes(path), kOld);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"held.mid"});
  }
  EXPECT_EQ(replaceFile(path, kNew), ReplaceStatus::replaced);  // free again
}

TEST(ReplaceFileWin32, WritesJapaneseFileAndFolderNames) {
  TempFolder folder;
  testing::makeFolder(folder.file("出力フォルダ"));
  const std::string path = folder.file("出力フォルダ/母音「あ」.mid");
  EXPECT_EQ(replaceFile(path, kNew), ReplaceStatus::replaced);
  EXPECT_EQ(testing::readBytes(path), kNew);
}

// An output name that passes the limit must not fail because its temporary file, with a name
// longer than the output's own, would not: here the folder leaves room for "o.mid" but not for
// the temporary name beside it.
TEST(ReplaceFileWin32, ATemporaryNamePastTheLimitDoesNotFailAValidOutput) {
  TempFolder folder;
  const std::string base = folder.path() + "\\";
  const std::string deep = base + std::string(kMaxPathUnits - 1 - base.size() - 6, 'd');
  testing::makeFolder(deep);
  const std::string path = deep + "\\o.mid";
  ASSERT_EQ(path.size(), kMaxPathUnits - 1);
  EXPECT_EQ(replaceFile(path, kNew), ReplaceStatus::replaced);
  EXPECT_EQ(testing::readBytes(path), kNew);
  EXPECT_EQ(testing::entriesOf(deep), std::vector<std::string>{"o.mid"});
}

// A console interrupt while the file is written: the handler removes the temporary file though it
// is open, the replacement then fails, and the previous output is all that is left.
TEST(ReplaceFileWin32, AnInterruptWhileWritingLeavesTheOldFileAndNothingElse) {
  TempFolder folder;
  const std::string path = folder.file("out.mid");
  testing::writeBytes(path, kOld);
  const ReplaceStatus status = replaceFile(path, [](const ByteWriter& write) {
    if (!write(kNew))
      return false;
    removeRegisteredTemporaries();  // what the console handler does first
    return write(kNew);
  });
  EXPECT_NE(status, ReplaceStatus::replaced);
  EXPECT_EQ(testing::readBytes(path), kOld);
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.mid"});
}

}  // namespace
}  // namespace tessaline::platform
