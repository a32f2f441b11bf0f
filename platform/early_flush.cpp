/*
 * Flushes a file on a background thread while its writer goes on: written raises pending_ under
 * mutex_ at each threshold, run clears it and flushes, finish stops and joins.
 */
#include "platform/early_flush.h"

#include <unistd.h>

namespace tessaline::platform {

EarlyFlush::EarlyFlush(int fd, Flush flush)
    : fd_(fd), flush_(flush != nullptr ? flush : [](int file) { return ::fdatasync(file); }) {}

EarlyFlush::~EarlyFlush() {
  finish();
}

void EarlyFlush::written(std::size_t bytes) {
  unflushed_ += bytes;
  if (unflushed_ < kFlushEvery)
    return;
  unflushed_ = 0;
  {
    const std::lock_guard lock(mutex_);
    pending_ = true;  // a flush already under way takes these bytes on its next round
  }
  if (thread_.joinable())
    wake_.notify_one();
  else
    thread_ = std::thread([this] { run(); });
}

bool EarlyFlush::finish() {
  if (thread_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  // Read without the lock: after the join no other thread can set it.
  return !failed_;
}

void EarlyFlush::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return pending_ || stopping_; });
    // Stopping alone does not end the loop: a flush still pending is made first.
    if (!pending_)
      return;
    pending_ = false;
    lock.unlock();
    const bool flushed = flush_(fd_) == 0;
    lock.lock();
    failed_ = failed_ || !flushed;
  }
}

}  // namespace tessaline::platform
