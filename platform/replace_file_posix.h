#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/replace_file.h"

namespace tessaline::platform {

// How the temporary file is made. An unnamed file (Linux O_TMPFILE) gets a name only for the
// moment of its rename, so that not even a killed process leaves one behind; where the folder's
// file system cannot make one, a named hidden file is the fallback.
enum class TemporaryKind { unnamedWherePossible, named };

// replaceFile with the choices tests make: the kind of temporary file, and a call once the bytes
// are written and flushed, just before the file is named and renamed over the path.
struct ReplaceControls {
  TemporaryKind kind = TemporaryKind::unnamedWherePossible;
  std::function<void()> beforeNaming;
  bool keepExisting = false;  // createNewFile: never replace a file at the path
};

ReplaceStatus replaceFileWith(const std::string& path, std::span<const std::uint8_t> bytes,
                              const ReplaceControls& controls);
ReplaceStatus replaceFileWith(const std::string& path, const ContentProducer& produce,
                              const ReplaceControls& controls);

}  // namespace tessaline::platform
