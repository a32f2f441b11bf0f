#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace tessaline::platform {

enum class ReplaceStatus {
  replaced,
  cannotCreate,   // the path is a folder, a read-only file, in a missing or closed folder, too long
  cannotWrite,    // writing, flushing or closing failed (a full disk, a size limit)
  alreadyExists,  // createNewFile only: a file of that name was there, or appeared meanwhile
};

// Puts bytes at path as a complete new file, replacing any file of that name. The bytes go to a
// temporary file in the same folder first, which is renamed over the path only once it is fully
// written and flushed: a failure never leaves a truncated file and never touches the previous one,
// and no temporary file survives a failure. As a consequence an existing output is replaced, not
// written through: a link at the path is replaced by the new file, and the folder must be
// writable even when the old file is.
ReplaceStatus replaceFile(const std::string& path, std::span<const std::uint8_t> bytes);

// The same as replaceFile for a file that must never replace another: the finished file is put at
// path by a call that fails when the name exists, so a file that appears there while the new one
// is written (another run making the same output) is kept, and the new file is dropped
// (alreadyExists).
ReplaceStatus createNewFile(const std::string& path, std::span<const std::uint8_t> bytes);

// Takes the next bytes of the new file; false once they could not be written.
using ByteWriter = std::function<bool(std::span<const std::uint8_t>)>;
// Hands the new file's bytes to the writer in order, as they are made, so that a large file need
// not be held in memory whole. Returns false to abandon the file (as it must once the writer
// failed). An exception from it abandons the file too and then reaches the caller.
using ContentProducer = std::function<bool(const ByteWriter&)>;

// The same as above for contents made while they are written: cannotWrite when produce returns
// false.
ReplaceStatus replaceFile(const std::string& path, const ContentProducer& produce);
ReplaceStatus createNewFile(const std::string& path, const ContentProducer& produce);

}  // namespace tessaline::platform
