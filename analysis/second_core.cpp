#include "analysis/second_core.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace tessaline {
namespace {

// Waking a thread that sleeps costs tens of microseconds on a virtual machine, as long as a
// stage of a short file. So each side first watches for the other for a while: the splits of
// one conversion follow each other closely, and the halves of one split end close together.
// With a single processor to run on, watching would only keep the other side from running.
// (Yielding while watching was measured too: it made 10-minute conversions 10 % slower.)
std::chrono::microseconds watchTime() {
  unsigned processors = std::thread::hardware_concurrency();
#ifdef __linux__
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
    processors = static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
  return std::chrono::microseconds(processors == 1 ? 0 : 300);
}

template <typename Condition>
bool watchFor(std::chrono::microseconds time, const Condition& ready) {
  const auto until = std::chrono::steady_clock::now() + time;
  for (int round = 0;; ++round) {
    if (ready())
      return true;
    if (round % 64 == 63 && std::chrono::steady_clock::now() > until)
      return false;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

}  // namespace

struct SecondCore::Helper {
  const std::chrono::microseconds watch = watchTime();
  std::atomic<bool> posted{false};  // a task waits for the helper
  std::atomic<bool> ended{false};   // the task handed over has ended
  std::atomic<bool> stopping{false};
  TaskFunction function = nullptr;  // written by the caller only while the helper is idle
  void* task = nullptr;
  std::exception_ptr failed;  // written by the helper only while the caller waits
  // For the side that stops watching and sleeps.
  std::mutex mutex;
  std::condition_variable changed;
  bool helperSleeps = false;
  bool callerSleeps = false;
  std::thread thread;  // last: started once the rest exists

  void loop() {
    for (;;) {
      if (!watchFor(watch, [this] { return posted.load(std::memory_order_acquire) || stopping; })) {
        std::unique_lock lock(mutex);
        helperSleeps = true;
        changed.wait(lock, [this] { return posted.load(std::memory_order_acquire) || stopping; });
        helperSleeps = false;
      }
      if (!posted.load(std::memory_order_acquire))
        return;  // stopping, and no task left
      posted.store(false, std::memory_order_relaxed);
      try {
        function(task);
      } catch (...) {
        failed = std::current_exception();
      }
      ended.store(true, std::memory_order_release);
      std::lock_guard lock(mutex);
      if (callerSleeps)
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
  Helper& helper = *helper_;
  helper.function = function;
  helper.task = task;
  helper.failed = nullptr;
  helper.ended.store(false, std::memory_order_relaxed);
  helper.posted.store(true, std::memory_order_release);
  std::lock_guard lock(helper.mutex);
  if (helper.helperSleeps)
    helper.changed.notify_all();
  return true;
}

std::exception_ptr SecondCore::finish() {
  Helper& helper = *helper_;
  const auto ended = [&helper] { return helper.ended.load(std::memory_order_acquire); };
  if (!watchFor(helper.watch, ended)) {
    std::unique_lock lock(helper.mutex);
    helper.callerSleeps = true;
    helper.changed.wait(lock, ended);
    helper.callerSleeps = false;
  }
  return std::exchange(helper.failed, nullptr);
}

}  // namespace tessaline
