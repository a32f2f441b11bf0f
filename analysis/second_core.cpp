#include "analysis/second_core.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace tessaline {

struct SecondCore::Helper {
  std::mutex mutex;
  std::condition_variable changed;
  TaskFunction function = nullptr;  // the task handed over, until it ends
  void* task = nullptr;
  bool running = false;
  bool stopping = false;
  std::exception_ptr failed;
  std::thread thread;  // last: started once the rest exists

  void loop() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return running || stopping; });
      if (!running)
        return;
      lock.unlock();
      std::exception_ptr error;
      try {
        function(task);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      failed = error;
      running = false;
      changed.notify_all();
    }
  }
};

SecondCore::SecondCore() = default;

SecondCore::~SecondCore() {
  if (!helper_ || !helper_->thread.joinable())
    return;
  {
    std::lock_guard lock(helper_->mutex);
    helper_->stopping = true;
  }
  helper_->changed.notify_all();
  helper_->thread.join();
}

bool SecondCore::start(TaskFunction function, void* task) {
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
  {
    std::lock_guard lock(helper_->mutex);
    helper_->function = function;
    helper_->task = task;
    helper_->failed = nullptr;
    helper_->running = true;
  }
  helper_->changed.notify_all();
  return true;
}

std::exception_ptr SecondCore::finish() {
  std::unique_lock lock(helper_->mutex);
  helper_->changed.wait(lock, [this] { return !helper_->running; });
  return std::exchange(helper_->failed, nullptr);
}

}  // namespace tessaline
