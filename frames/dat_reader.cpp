#include "frames/dat_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/input_file.h"

namespace tessaline {
namespace {

// A block for length + extraBytes bytes, or the message saying why there is none.
platform::LargeArray<AnalysisFrame> takeBlock(std::int64_t length, std::int64_t extraBytes,
                                              std::string& error) {
  if (length >= kMaxDatBytes) {
    error = kMsgFileTooLarge;
    return {};
  }
  const auto frames =
      static_cast<std::size_t>((length + extraBytes + kFrameBytes - 1) / kFrameBytes);
  try {
    return platform::makeLargeArray<AnalysisFrame>(frames);
  } catch (const std::bad_alloc&) {
    error = kMsgNoMemory;
    return {};
  }
}

// Reads length bytes into block with readPart(into, count) -> bytes that arrived, handing each run
// of whole frames that arrives to arrived (when given); returns how many bytes arrived.
template <typename ReadPart>
std::int64_t readInParts(const ReadPart& readPart, AnalysisFrame* block, std::int64_t length,
                         const FramesArrived& arrived) {
  // A part the size of the second-level cache: whoever takes it reads it there.
  constexpr std::int64_t kPartBytes = std::int64_t{256} << 10;
  static_assert(kPartBytes % kFrameBytes == 0);
  auto* bytes = reinterpret_cast<unsigned char*>(block);
  std::int64_t done = 0;
  while (done < length) {
    const std::int64_t wanted = arrived ? std::min(kPartBytes, length - done) : length - done;
    const std::int64_t got = readPart(bytes + done, wanted);
    const auto firstFrame = static_cast<std::int32_t>(done / kFrameBytes);
    done += got;
    const auto endFrame = static_cast<std::int32_t>(done / kFrameBytes);
    if (arrived && endFrame > firstFrame)
      arrived(FrameTable{block + firstFrame, endFrame - firstFrame});
    if (got < wanted)
      break;  // an error or the end of the file: what arrived is all there is
  }
  return done;
}

// Everything of the read once the length is known: the block, the read in parts beside
// alongside's work, the zeros after the data.
template <typename ReadPart>
DatReadResult readBlock(std::int64_t length, std::int64_t extraBytes, const ReadPart& readPart,
                        const ReadAlongside& alongside) {
  DatReadResult result;
  result.block = takeBlock(length, extraBytes, result.error);
  if (!result.block)
    return result;
  AnalysisFrame* block = result.block.get();
  std::int64_t arrived = 0;
  const ReadFrames read = [&](const FramesArrived& framesArrived) {
    arrived = readInParts(readPart, block, length, framesArrived);
  };
  if (alongside)
    alongside(frameCountOf(length), read);
  else
    read({});
  std::memset(reinterpret_cast<unsigned char*>(block) + arrived, 0,
              static_cast<std::size_t>(length + extraBytes - arrived));
  if (arrived != length) {
    result.error = kMsgReadError;
    return result;
  }
  result.table = FrameTable{block, frameCountOf(length)};
  result.length = length;
  return result;
}

DatReadResult readDatFile(const std::string& path, std::int64_t extraBytes,
                          const ReadAlongside& alongside) {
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
  return readBlock(
      *length, extraBytes,
      [&file](unsigned char* into, std::int64_t count) { return file.read(into, count); },
      alongside);
}

DatReadResult readDatBytes(std::span<const std::uint8_t> bytes, std::int64_t extraBytes,
                           const ReadAlongside& alongside) {
  std::size_t offset = 0;
  return readBlock(
      static_cast<std::int64_t>(bytes.size()), extraBytes,
      [&](unsigned char* into, std::int64_t count) {
        if (count > 0)
          std::memcpy(into, bytes.data() + offset, static_cast<std::size_t>(count));
        offset += static_cast<std::size_t>(count);
        return count;
      },
      alongside);
}

}  // namespace

DatReadResult readDat(const DatSource& source, std::int64_t extraBytes,
                      const ReadAlongside& alongside) {
  return source.inMemory ? readDatBytes(source.bytes, extraBytes, alongside)
                         : readDatFile(source.path, extraBytes, alongside);
}

}  // namespace tessaline
