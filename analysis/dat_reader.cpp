#include "analysis/dat_reader.h"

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
  const ReadFrames read = [&] {
    arrived = file.read(block, *length);
    return FrameTable{block, arrived == *length ? frameCountOf(*length) : 0};
  };
  if (alongside)
    alongside(frameCountOf(*length), read);
  else
    read();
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
