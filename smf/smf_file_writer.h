#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/replace_file.h"

namespace tessaline {

inline constexpr std::string_view kMsgCannotCreate = "ファイルを作成できませんでした";
inline constexpr std::string_view kMsgCannotWrite = "ファイルを書き込めませんでした";

// Puts the finished image at outputPath, replacing any file there. Returns an empty text on
// success, else the message to show; on failure any previous file stays exactly as it was.
std::string writeSmfFile(const std::string& outputPath, std::span<const std::uint8_t> image);

// The same for a file made while it is written (see platform::ContentProducer).
std::string writeSmfFile(const std::string& outputPath, const platform::ContentProducer& produce);

}  // namespace tessaline
