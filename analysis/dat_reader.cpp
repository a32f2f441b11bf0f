#include "analysis/dat_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/input_file.h"

namespace tessaline {
namespace {

// A block for length + extraBytes bytes, or the message saying why there is none.
AnalysisFrame* takeBlock(ScratchBlockRegistry& registry, std::int64_t length,
                         std::int64_t extraBytes, std::string& error) {
  if (length >= kMaxDatBytes) {
    error = kMsgFileTooLarge;
    return nullptr;
  }
  AnalysisFrame* block = registry.allocate(length + extraBytes);
  if (block == nullptr)
    error = kMsgNoMemory;
  return block;
}

// Zeroes everything after the bytes that arrived, the padding included.
void zeroFrom(AnalysisFrame* block, std::int64_t arrived, std::int64_t total) {
  auto* bytes = reinterpret_cast<unsigned char*>(block);
  std::memset(bytes + arrived, 0, static_cast<std::size_t>(total - arrived));
}

// Reads length bytes into block, handing each run of whole frames that arrives to arrived (when
// given); returns how many bytes arrived.
std::int64_t readInParts(platform::InputFile& file, AnalysisFrame* block, std::int64_t length,
                         const FramesArrived& arrived) {
  if (!arrived)
    return file.read(block, length);
  // A part the size of the second-level cache: whoever takes it reads it there.
  constexpr std::int64_t kPartBytes = std::int64_t{256} << 10;
  static_assert(kPartBytes % kFrameBytes == 0);
  std::int64_t done = 0;
  while (done < length) {
    const std::int64_t wanted = std::min(kPartBytes, length - done);
    const std::int64_t got = file.read(reinterpret_cast<unsigned char*>(block) + done, wanted);
    const auto firstFrame = static_cast<std::int32_t>(done / kFrameBytes);
    done += got;
    const auto endFrame = static_cast<std::int32_t>(done / kFrameBytes);
    if (endFrame > firstFrame)
      arrived(FrameTable{block + firstFrame, endFrame - firstFrame});
    if (got < wanted)
      break;  // an error or the end of the file: what arrived is all there is
  }
  return done;
}

}  // namespace

DatReadResult readDatFile(ScratchBlockRegistry& registry, const std::string& path,
                          std::int64_t extraBytes, const ReadAlongside& alongside) {
  DatReadResult result;
  platform::InputFile file;
  switch (file.open(path)) {
    case platform::OpenStatus::opened:
      break;
    case platform::OpenStatus::notFound:
      result.error = kMsgFileNotFound;
      return result;
    case platform::OpenStatus::failed:
      result.error = kMsgCannotOpen;
      return result;
  }

  const auto length = file.size();
  if (!length) {
    result.error = kMsgReadError;
    return result;
  }
  AnalysisFrame* block = takeBlock(registry, *length, extraBytes, result.error);
  if (block == nullptr)
    return result;
  std::int64_t arrived = 0;
  const ReadFrames read = [&](const FramesArrived& framesArrived) {
    arrived = readInParts(file, block, *length, framesArrived);
  };
  if (alongside)
    alongside(frameCountOf(*length), read);
  else
    read({});
  file.close();
  zeroFrom(block, arrived, *length + extraBytes);

  if (arrived != *length) {
    result.error = kMsgReadError;
    return result;
  }
  result.table = FrameTable{block, frameCountOf(*length)};
  result.length = *length;
  return result;
}

DatReadResult loadDatBytes(ScratchBlockRegistry& registry, std::span<const std::uint8_t> bytes,
                           std::int64_t extraBytes) {
  DatReadResult result;
  const auto length = static_cast<std::int64_t>(bytes.size());
  AnalysisFrame* block = takeBlock(registry, length, extraBytes, result.error);
  if (block == nullptr)
    return result;
  if (!bytes.empty())
    std::memcpy(block, bytes.data(), bytes.size());
  zeroFrom(block, length, length + extraBytes);
  result.table = FrameTable{block, frameCountOf(length)};
  result.length = length;
  return result;
}

}  // namespace tessaline
