#include "smf/smf_file_writer.h"

#include "platform/replace_file.h"

namespace tessaline {

std::string writeSmfFile(const std::string& outputPath, std::span<const std::uint8_t> image) {
  switch (platform::replaceFile(outputPath, image)) {
    case platform::ReplaceStatus::replaced:
      return {};
    case platform::ReplaceStatus::cannotCreate:
      return std::string(kMsgCannotCreate);
    case platform::ReplaceStatus::cannotWrite:
      return std::string(kMsgCannotWrite);
  }
  return std::string(kMsgCannotWrite);
}

}  // namespace tessaline
