/*
 * Checks that a successful write returns an empty message and stores the exact bytes, and that a
 * failed one returns kMsgCannotCreate.
 */
#include "smf/smf_file_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/temp_folder.h"

namespace tessaline {
namespace {

TEST(WriteSmfFile, MapsEveryOutcomeToItsMessage) {
  testing::TempFolder folder;
  // A folder holding the name makes creation fail.
  testing::makeFolder(folder.file("dir.mid"));
  const std::vector<std::uint8_t> image = {'M', 'T', 'h', 'd'};
  EXPECT_EQ(writeSmfFile(folder.file("ok.mid"), image), "");
  EXPECT_EQ(testing::readBytes(folder.file("ok.mid")), image);
  EXPECT_EQ(writeSmfFile(folder.file("dir.mid"), image), kMsgCannotCreate);
}

}  // namespace
}  // namespace tessaline
