#pragma once

#include <cstdint>
#include <exception>
#include <memory>

namespace tessaline {

// A helper thread kept from one conversion to the next, for the stages that split their work in
// two. Starting a thread costs about a tenth of a millisecond here, and a conversion splits its
// work half a dozen times: as much as the whole of a one-minute file's work.
class SecondCore {
 public:
  SecondCore();
  ~SecondCore();
  SecondCore(const SecondCore&) = delete;
  SecondCore& operator=(const SecondCore&) = delete;

  // Runs there on the helper while the caller runs here, and returns once both have ended; an
  // exception from either is passed on (here's first). When no thread can be started, here runs
  // and then there, on the caller: so there may wait for what here does, never the other way.
  // part(begin, end) over 0 .. count-1: the second half on the helper, the first here.
  template <typename Part>
  void splitHalves(std::int32_t count, const Part& part) {
    const std::int32_t half = count / 2;
    split([&] { part(half, count); }, [&] { part(0, half); });
  }

  template <typename There, typename Here>
  void split(There&& there, Here&& here) {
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

 private:
  using TaskFunction = void (*)(void*);
  template <typename Task>
  static void runTask(void* task) {
    (*static_cast<Task*>(task))();
  }

  // Hands the task to the helper, starting it the first time; false when it cannot be started.
  bool start(TaskFunction function, void* task);
  // Waits for the task's end; returns its exception, if any.
  std::exception_ptr finish();

  struct Helper;
  std::unique_ptr<Helper> helper_;
};

}  // namespace tessaline
