#include "platform/free_space.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace tessaline::platform {
namespace {

// The folder of the path is asked, whether the file exists or not; a folder that does not exist
// gives no answer, so the caller goes on and fails on its own terms.
TEST(FreeSpace, TellsTheRoomInTheFolderThatWouldHoldTheFile) {
  testing::TempFolder folder;
  testing::writeBytes(folder.file("there.wav"), {1, 2, 3});
  for (const std::string& path : {folder.file("there.wav"), folder.file("not-yet.wav")}) {
    SCOPED_TRACE(path);
    const auto free = freeBytesBeside(path);
    ASSERT_TRUE(free.has_value());
    EXPECT_GT(*free, 0u);
  }
  EXPECT_FALSE(freeBytesBeside(folder.file("missing/out.wav")).has_value());
}

}  // namespace
}  // namespace tessaline::platform
