#include "analysis/dat_reader.h"

#include <cstring>

#include "platform/input_file.h"

namespace tessaline {

DatReadResult readDatFile(ScratchBlockRegistry& registry, const std::string& path,
                          std::int64_t extraBytes) {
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
  if (*length >= kMaxDatBytes) {
    result.error = kMsgFileTooLarge;
    return result;
  }

  AnalysisFrame* block = registry.allocate(*length + extraBytes);
  if (block == nullptr) {
    result.error = kMsgNoMemory;
    return result;
  }
  const std::int64_t arrived = file.read(block, *length);
  file.close();

  // Everything after the bytes that arrived is zero, the padding included.
  auto* bytes = reinterpret_cast<unsigned char*>(block);
  std::memset(bytes + arrived, 0, static_cast<std::size_t>(*length + extraBytes - arrived));

  if (arrived != *length) {
    result.error = kMsgReadError;
    return result;
  }
  result.table = FrameTable{block, frameCountOf(*length)};
  result.length = *length;
  return result;
}

}  // namespace tessaline
