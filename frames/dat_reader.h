#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "frames/frame_table.h"
#include "platform/large_block.h"

namespace tessaline {

inline constexpr std::string_view kMsgFileNotFound = "ファイルが見つかりません";
inline constexpr std::string_view kMsgCannotOpen = "ファイルをオープンできません";
inline constexpr std::string_view kMsgNoMemory = "メモリを確保できませんでした";
inline constexpr std::string_view kMsgReadError = "読込エラー";
inline constexpr std::string_view kMsgFileTooLarge =
    "ファイルが大きすぎます（2GB未満にして下さい）";

// Files this long or longer do not fit the signed 32-bit length the format is read with.
inline constexpr std::int64_t kMaxDatBytes = std::int64_t{1} << 31;

struct DatReadResult {
  std::string error;  // empty on success, else the message to show
  FrameTable table;   // valid only on success, in block
  std::int64_t length = 0;
  platform::LargeArray<AnalysisFrame> block;  // the table's frames, once taken
};

// Where a DAT file's bytes come from: a file on disk, or bytes already in memory (a file received
// some other way). Both are read the same way, in parts.
struct DatSource {
  static DatSource file(std::string path) { return {std::move(path), {}, false}; }
  static DatSource memory(std::span<const std::uint8_t> bytes) { return {{}, bytes, true}; }
  std::string path;
  std::span<const std::uint8_t> bytes;
  bool inMemory = false;
};

// Takes each run of whole frames as it arrives, in file order, while it is still in the cache.
using FramesArrived = std::function<void(FrameTable part)>;

// Reads the file's bytes in, handing the frames to arrived (when given) a part at a time.
using ReadFrames = std::function<void(const FramesArrived& arrived)>;

// Runs read, and may do other work for a file of frames frames beside it (on another thread):
// whatever need not wait for the bytes, and in arrived, whatever needs the frames alone.
using ReadAlongside = std::function<void(std::int32_t frames, const ReadFrames& read)>;

// Reads the whole source into one block of length + extraBytes bytes: the data, then zeros. Once
// the source is open and its block taken, alongside (when given) runs the read.
DatReadResult readDat(const DatSource& source, std::int64_t extraBytes = kFrameTablePadding,
                      const ReadAlongside& alongside = {});

// Whole frames in a file of this many bytes; a trailing partial frame is ignored.
inline std::int32_t frameCountOf(std::int64_t length) {
  return static_cast<std::int32_t>(length / kFrameBytes);
}

}  // namespace tessaline
