/*
 * Checks InputFile on Windows: reading and seeking, which failures count as a missing file, how it
 * shares a file with other opens, and Japanese names. The sharing tests use Holder, which keeps a
 * second handle on the file for as long as it is in scope. They try both orders, with the holder
 * there first and with InputFile there first.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/input_file.h"
#include "platform/wide_path_win32.h"
#include "tests/support/temp_folder.h"

namespace tessaline::platform {
namespace {

using testing::TempFolder;

// Another open of the file, as a second program would hold it: Windows checks share modes per
// open handle, whichever process holds it.
class Holder {
 public:
  // The path must be one that widePath can convert, as its result is dereferenced at once. The
  // wide string is a temporary that lasts until CreateFileW returns, which is as long as its
  // pointer is needed. A refused open does not throw; it leaves INVALID_HANDLE_VALUE for isOpen to
  // report.
  Holder(const std::string& path, DWORD access, DWORD share)
      : handle_(::CreateFileW(widePath(path)->c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Holder() {
    if (isOpen())
      ::CloseHandle(handle_);
  }
  // A copy would close the same handle a second time.
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

TEST(InputFileWin32, OpensReadsAndSizesAnExistingFile) {
  TempFolder folder;
  testing::writeBytes(folder.file("a.dat"), {1, 2, 3, 4, 5});
  InputFile file;
  ASSERT_EQ(file.open(folder.file("a.dat")), OpenStatus::opened);
  EXPECT_EQ(file.size(), 5);
  unsigned char buffer[8] = {};
  EXPECT_EQ(file.read(buffer, 8), 5);  // asks for more than there is: a short count
  EXPECT_EQ(buffer[4], 5);
  // Seeking counts from the start of the file, not from where the last read ended. From offset 3
  // only the bytes 4 and 5 are left, so asking for 8 gives 2.
  ASSERT_TRUE(file.seek(3));
  EXPECT_EQ(file.read(buffer, 8), 2);
  EXPECT_EQ(buffer[0], 4);
  EXPECT_FALSE(file.seek(-1));
}

TEST(InputFileWin32, TellsAMissingFileFromEveryOtherFailure) {
  TempFolder folder;
  testing::makeFolder(folder.file("sub"));
  // NUL and CONIN$ are names that Windows gives to devices, so they lead to something that exists
  // but is not a file on disk. The byte 0xff occurs in no valid UTF-8 text, so that last name has
  // no wide form to open.
  const struct {
    const char* name;
    std::string path;
    OpenStatus expected;
  } cases[] = {
      {"missing file in an existing folder", folder.file("none.dat"), OpenStatus::notFound},
      {"missing folder on the way", folder.file("nofolder/none.dat"), OpenStatus::failed},
      {"a folder given as the path", folder.file("sub"), OpenStatus::failed},
      {"a device", "NUL", OpenStatus::failed},
      {"a console", "CONIN$", OpenStatus::failed},
      {"a NUL inside the name", folder.file("sub") + std::string(1, '\0') + "x.dat",
       OpenStatus::failed},
      {"empty path", "", OpenStatus::failed},
      {"bytes that are not UTF-8", folder.file("\xff.dat"), OpenStatus::failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputFile file;
    EXPECT_EQ(file.open(c.path), c.expected);
    EXPECT_FALSE(file.isOpen());
  }
}

// The file is read with no sharing: whatever another open allows, its mere presence makes the
// open fail, and the file opens again once it is closed.
TEST(InputFileWin32, AFileHeldOpenElsewhereIsRefusedWhateverItsShareMode) {
  TempFolder folder;
  const std::string path = folder.file("held.dat");
  testing::writeBytes(path, {1});
  // Windows compares both ways: the new open's access with the holder's share mode, and the
  // holder's access with the new open's share mode. The second comparison is why even the rows
  // that share everything must fail.
  const struct {
    const char* name;
    DWORD access;
    DWORD share;
  } cases[] = {
      {"read, share nothing", GENERIC_READ, 0},
      {"read, share read", GENERIC_READ, FILE_SHARE_READ},
      {"read, share write", GENERIC_READ, FILE_SHARE_WRITE},
      {"read, share delete", GENERIC_READ, FILE_SHARE_DELETE},
      {"read, share everything", GENERIC_READ,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
      {"write, share everything", GENERIC_WRITE,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Holder holder(path, c.access, c.share);
      ASSERT_TRUE(holder.isOpen());
      InputFile file;
      EXPECT_EQ(file.open(path), OpenStatus::failed);
    }
    // The holder and the first InputFile went with the inner scope, so nothing has the file open
    // here. This one must let go of it at the end of the round too, or the next row's Holder could
    // not open.
    InputFile file;
    EXPECT_EQ(file.open(path), OpenStatus::opened);
  }
}

// While the converter reads, nobody else can open the file.
TEST(InputFileWin32, NobodyElseOpensTheFileWhileItIsRead) {
  TempFolder folder;
  const std::string path = folder.file("read.dat");
  testing::writeBytes(path, {1});
  InputFile file;
  ASSERT_EQ(file.open(path), OpenStatus::opened);
  // This open allows every kind of sharing, so the refusal comes from the way file holds it. That
  // needs file to be still in scope and open.
  Holder other(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  EXPECT_FALSE(other.isOpen());
}

TEST(InputFileWin32, ReadsJapaneseFileAndFolderNames) {
  TempFolder folder;
  testing::makeFolder(folder.file("音声データ"));
  const std::string path = folder.file("音声データ/母音「あ」.dat");
  testing::writeBytes(path, {9, 8, 7});
  InputFile file;
  ASSERT_EQ(file.open(path), OpenStatus::opened);
  unsigned char buffer[3] = {};
  EXPECT_EQ(file.read(buffer, 3), 3);
  EXPECT_EQ(buffer[0], 9);
  // A missing folder would give failed, as in the table above, so notFound also shows that the
  // Japanese folder name itself was found.
  EXPECT_EQ(InputFile().open(folder.file("音声データ/無い.dat")), OpenStatus::notFound);
}

}  // namespace
}  // namespace tessaline::platform
