/*
 * Hands a finished image, or a producer of one, to platform::replaceFile and turns the returned
 * status into the text the caller shows.
 */
#include "smf/smf_file_writer.h"

#include "platform/replace_file.h"

namespace tessaline {

namespace {

std::string messageOf(platform::ReplaceStatus status) {
  switch (status) {
    case platform::ReplaceStatus::replaced:
      return {};
    case platform::ReplaceStatus::cannotCreate:
    case platform::ReplaceStatus::alreadyExists:  // only when asked never to replace
      return std::string(kMsgCannotCreate);
    case platform::ReplaceStatus::cannotWrite:
      return std::string(kMsgCannotWrite);
  }
  // Reached only by a status not listed above; it must still give a text, because an empty one
  // tells the caller that the file was written.
  return std::string(kMsgCannotWrite);
}

}  // namespace

std::string writeSmfFile(const std::string& outputPath, std::span<const std::uint8_t> image) {
  return messageOf(platform::replaceFile(outputPath, image));
}

std::string writeSmfFile(const std::string& outputPath, const platform::ContentProducer& produce) {
  return messageOf(platform::replaceFile(outputPath, produce));
}

}  // namespace tessaline
