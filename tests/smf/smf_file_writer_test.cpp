#include "smf/smf_file_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "tests/support/temp_folder.h"

namespace tessaline {
namespace {

TEST(WriteSmfFile, MapsEveryOutcomeToItsMessage) {
  testing::TempFolder folder;
  ::mkdir(folder.file("dir.mid").c_str(), 0755);
  const std::vector<std::uint8_t> image = {'M', 'T', 'h', 'd'};
  EXPECT_EQ(writeSmfFile(folder.file("ok.mid"), image), "");
  EXPECT_EQ(testing::readBytes(folder.file("ok.mid")), image);
  EXPECT_EQ(writeSmfFile(folder.file("dir.mid"), image), kMsgCannotCreate);
}

}  // namespace
}  // namespace tessaline
