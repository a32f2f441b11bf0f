/*
 * Checks opening, reading, seeking and sizing through InputFile on a POSIX system. Each test makes
 * its own files in a TempFolder and compares the status that open returns. A missing name in an
 * existing folder counts as notFound, while folders, devices, pipes and files that are locked or
 * unreadable count as failed.
 */
#include "platform/input_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_folder.h"

namespace tessaline::platform {
namespace {

using testing::TempFolder;

TEST(InputFile, OpensReadsAndSizesAnExistingFile) {
  TempFolder folder;
  testing::writeBytes(folder.file("a.dat"), {1, 2, 3, 4, 5});
  InputFile file;
  ASSERT_EQ(file.open(folder.file("a.dat")), OpenStatus::opened);
  EXPECT_EQ(file.size(), 5);
  unsigned char buffer[8] = {};
  EXPECT_EQ(file.read(buffer, 8), 5);  // asks for more than there is: a short count
  EXPECT_EQ(buffer[4], 5);
}

TEST(InputFile, SeeksToAnyOffsetAndRefusesANegativeOne) {
  TempFolder folder;
  testing::writeBytes(folder.file("a.wav"), {1, 2, 3, 4, 5});
  InputFile file;
  ASSERT_EQ(file.open(folder.file("a.wav")), OpenStatus::opened);
  unsigned char byte = 0;
  ASSERT_TRUE(file.seek(3));
  // Offsets count from 0, so offset 3 holds the fourth byte, whose value is 4.
  EXPECT_EQ(file.read(&byte, 1), 1);
  EXPECT_EQ(byte, 4);
  ASSERT_TRUE(file.seek(0));
  EXPECT_EQ(file.read(&byte, 1), 1);
  EXPECT_EQ(byte, 1);
  EXPECT_TRUE(file.seek(9));  // past the end: reading there gives nothing
  EXPECT_EQ(file.read(&byte, 1), 0);
  EXPECT_FALSE(file.seek(-1));
  file.close();
  // Offset 0 was accepted while the file was open, so this refusal comes from the close alone.
  EXPECT_FALSE(file.seek(0));
}

TEST(InputFile, TellsAMissingFileFromEveryOtherFailure) {
  TempFolder folder;
  ::mkdir(folder.file("sub").c_str(), 0755);
  ::mkfifo(folder.file("pipe.dat").c_str(), 0644);  // opening it for reading could block
  // The pipe and the device exist, so being there is not enough for an open to succeed. In the NUL
  // row the part before the NUL names the existing folder; the byte is added through
  // std::string(1, '\0') because a plain literal would end at it.
  const struct {
    const char* name;
    std::string path;
    OpenStatus expected;
  } cases[] = {
      {"missing file in an existing folder", folder.file("none.dat"), OpenStatus::notFound},
      {"missing folder on the way", folder.file("nofolder/none.dat"), OpenStatus::failed},
      {"a folder given as the path", folder.file("sub"), OpenStatus::failed},
      {"a file used as a folder", folder.file("sub/x.dat/y.dat"), OpenStatus::failed},
      {"a named pipe", folder.file("pipe.dat"), OpenStatus::failed},
      {"a NUL inside the name", folder.file("sub") + std::string(1, '\0') + "x.dat",
       OpenStatus::failed},
      {"a device", "/dev/zero", OpenStatus::failed},
      {"empty path", "", OpenStatus::failed},
      {"a name longer than any folder holds", folder.file(std::string(300, 'a')),
       OpenStatus::failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each row, so isOpen cannot reflect an earlier one.
    InputFile file;
    EXPECT_EQ(file.open(c.path), c.expected);
    EXPECT_FALSE(file.isOpen());
  }
}

TEST(InputFile, LongPathsAreTheSystemsToJudge) {
  // A Japanese name of 60 characters in a folder of 30 is well over 260 bytes of UTF-8.
  TempFolder folder;
  // Each 音 takes 3 bytes in UTF-8, so name is 90 bytes long. The file name built from it below has
  // 90 + 90 + 4 = 184 bytes, which fits the usual limit of 255 for one folder entry, while the
  // path as a whole passes 300.
  std::string name;
  for (int i = 0; i < 30; ++i)
    name += "音";
  const std::string subfolder = folder.file(name);
  ::mkdir(subfolder.c_str(), 0755);
  const std::string path = subfolder + "/" + name + name + ".dat";
  ASSERT_GT(path.size(), 300u);
  testing::writeBytes(path, {7});
  InputFile file;
  EXPECT_EQ(file.open(path), OpenStatus::opened);
}

TEST(InputFile, AFileLockedByAnotherOpenIsRefused) {
  TempFolder folder;
  const std::string path = folder.file("held.dat");
  testing::writeBytes(path, {1});
  const int holder = ::open(path.c_str(), O_RDONLY);
  // A flock lock belongs to the open file, not to the process, so this one conflicts with a second
  // open in the same test. LOCK_NB makes a lock that cannot be had fail at once instead of
  // hanging.
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  InputFile file;
  EXPECT_EQ(file.open(path), OpenStatus::failed);
  ::close(holder);
  // Closing the holder's only descriptor released the lock. The same InputFile is used again, so a
  // failed open must leave it able to open later.
  EXPECT_EQ(file.open(path), OpenStatus::opened);
}

TEST(InputFile, AnUnreadableFileIsRefusedUnlessTheUserIsAllPowerful) {
  // Mode 0 takes reading away from the owner too, but permission bits do not bind root, for whom
  // the open below would succeed.
  if (::geteuid() == 0)
    GTEST_SKIP() << "the superuser reads every file";
  TempFolder folder;
  const std::string path = folder.file("closed.dat");
  testing::writeBytes(path, {1});
  ::chmod(path.c_str(), 0);
  InputFile file;
  EXPECT_EQ(file.open(path), OpenStatus::failed);
}

}  // namespace
}  // namespace tessaline::platform
