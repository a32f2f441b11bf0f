#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <stdexcept>

namespace tessaline::parallel {

// Whether a HelperThread starts its thread, or runs both parts of every fork–join on the caller.
enum class Threads { two, one };

// One helper thread kept from one conversion to the next, for the stages that split their work in
// two: starting a thread for every split would cost as much as the work of a short file.
// The parts keep the rule of parallel/wait.h: the caller's part waits only for work the helper's
// part has claimed.
class HelperThread {
 public:
  explicit HelperThread(Threads threads = Threads::two);
  ~HelperThread();
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  // Runs there on the helper while here runs on the caller, and returns once both have ended; an
  // exception from either is passed on (here's first). Without a helper thread (forced off, or
  // none to be had) here runs first and then there. Not re-entrant: neither part may fork again
  // on the same helper (std::logic_error).
  template <typename There, typename Here>
  void forkJoin(There&& there, Here&& here) {
    if (busy_.exchange(true, std::memory_order_acquire))
      throw std::logic_error("HelperThread::forkJoin is not re-entrant");
    struct Leave {
      std::atomic<bool>& busy;
      ~Leave() { busy.store(false, std::memory_order_release); }
    } leave{busy_};
    auto task = [&there] { there(); };
    if (!start(&runTask<decltype(task)>, &task)) {
      here();
      there();
      return;
    }
    try {
      here();
    } catch (...) {
      finish();  // there may still use what here's caller owns
      throw;
    }
    if (const std::exception_ptr failed = finish())
      std::rethrow_exception(failed);
  }

  Threads threads() const { return threads_; }

 private:
  using TaskFunction = void (*)(void*);
  template <typename Task>
  static void runTask(void* task) {
    (*static_cast<Task*>(task))();
  }

  // Hands the task to the helper, starting it the first time; false when there is none.
  bool start(TaskFunction function, void* task);
  // Waits for the task's end; returns its exception, if any.
  std::exception_ptr finish();

  struct Helper;
  Threads threads_;
  std::atomic<bool> busy_{false};
  std::unique_ptr<Helper> helper_;
};

}  // namespace tessaline::parallel
