#include "parallel/helper_thread.h"

#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>

#include "parallel/wait.h"

namespace tessaline::parallel {

namespace {
// posted keeps the count of tasks above its stop bit: both counts wrap at 31 bits.
constexpr std::uint32_t kTaskCountMask = 0x7FFF'FFFFu;
}  // namespace

struct HelperThread::Helper {
  // Twice the tasks handed over, plus 1 once the helper is to stop.
  std::atomic<std::uint32_t> posted{0};
  std::atomic<std::uint32_t> ended{0};  // tasks ended
  TaskFunction function = nullptr;      // written by the caller only while the helper is idle
  void* task = nullptr;
  std::exception_ptr failed;  // written by the helper only while the caller waits
  std::thread thread;         // last: started once the rest exists

  void loop() {
    for (std::uint32_t done = 0;;) {
      const std::uint32_t seen = awaitUntil(
          posted, [done](std::uint32_t p) { return p >> 1 != done || (p & 1) != 0; },
          std::chrono::microseconds(0));
      if (seen >> 1 == done)
        return;  // stopping, and no task left
      try {
        function(task);
      } catch (...) {
        failed = std::current_exception();
      }
      done = (done + 1) & kTaskCountMask;
      publish(ended, done);
    }
  }
};

HelperThread::HelperThread(Threads threads) : threads_(threads) {}

HelperThread::~HelperThread() {
  if (!helper_ || !helper_->thread.joinable())
    return;
  helper_->posted.fetch_or(1, std::memory_order_release);
  wakeAll(helper_->posted);
  helper_->thread.join();
}

bool HelperThread::start(TaskFunction function, void* task) {
  if (threads_ == Threads::one)
    return false;
  try {
    if (!helper_)
      helper_ = std::make_unique<Helper>();
    if (!helper_->thread.joinable())
      helper_->thread = std::thread(&Helper::loop, helper_.get());
  } catch (const std::system_error&) {
    return false;  // no thread to be had: the caller does both parts
  } catch (const std::bad_alloc&) {
    return false;
  }
  Helper& helper = *helper_;
  helper.function = function;
  helper.task = task;
  helper.failed = nullptr;
  helper.posted.fetch_add(2, std::memory_order_release);
  wakeAll(helper.posted);
  return true;
}

std::exception_ptr HelperThread::finish() {
  Helper& helper = *helper_;
  const std::uint32_t handed = helper.posted.load(std::memory_order_relaxed) >> 1;
  awaitUntil(helper.ended, [handed](std::uint32_t ended) { return ended == handed; });
  return std::exchange(helper.failed, nullptr);
}

}  // namespace tessaline::parallel
