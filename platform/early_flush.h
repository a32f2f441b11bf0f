#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace tessaline::platform {

// Flushes a file that is being written to its disk while the rest of it is made: on a thread of
// its own, each time enough has been written since the last flush. The disk then writes most of
// the file beside the work, and the final fsync, which the writer still makes, finds little left.
// A flush that fails fails the file: its error may not reach a later fsync of the same file.
class EarlyFlush {
 public:
  using Flush = int (*)(int fd);  // 0 on success, as fdatasync

  // Unflushed bytes that start a flush: smaller files are left to the final fsync alone.
  static constexpr std::size_t kFlushEvery = std::size_t{1} << 18;

  explicit EarlyFlush(int fd, Flush flush = nullptr);  // nullptr: fdatasync
  ~EarlyFlush();                                       // waits for a flush under way
  EarlyFlush(const EarlyFlush&) = delete;
  EarlyFlush& operator=(const EarlyFlush&) = delete;

  // Counts bytes just written to the file.
  void written(std::size_t bytes);
  // Waits for the flushes asked for; false when any of them failed.
  bool finish();

 private:
  void run();

  int fd_;
  Flush flush_;
  std::size_t unflushed_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
  bool stopping_ = false;
  bool failed_ = false;
  std::thread thread_;  // started by the first flush
};

}  // namespace tessaline::platform
