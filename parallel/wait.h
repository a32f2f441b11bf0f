#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

namespace tessaline::parallel {

// How the two threads of a conversion wait for each other, the one rule every stage keeps:
//
//   A thread waits only for work that the other thread has already claimed.
//
// So the caller of HelperThread::forkJoin may wait for something the helper's part has taken
// (a chunk it searches, a track it builds), never for work nobody has claimed yet; the helper's
// part may wait for anything the caller's part does. With no helper (or one forced off) the
// caller's part runs first and the helper's after it on the same thread, and neither waits.
//
// Progress is told through one atomic word: its owner stores the new value and then wakes the
// word's sleepers (publish, or wakeAll after another change). A waiter watches it for a short
// while, as the other side usually follows soon; then, for a bounded while, gives its processor up
// between looks, as on a busy machine the other side may be waiting for one; and then sleeps on the
// word until it changes (awaitUntil).

// How long a waiter watches before it sleeps: waking a sleeping thread costs as much as a stage
// of a short file, but with a single processor to run on, watching only keeps the other side off.
std::chrono::microseconds watchTime() noexcept;

namespace detail {
// The system's own wait on an address: libstdc++'s std::atomic::wait has no futex on Windows, and
// its fallback there can miss a wake-up and sleep for ever.
void sleepOnAddress(const void* address, const void* expected, std::size_t size) noexcept;
void wakeAllOnAddress(const void* address) noexcept;
}  // namespace detail

// Sleeps until word may no longer hold seen (it may also wake without a change).
template <typename T>
void sleepWhile(const std::atomic<T>& word, T seen) noexcept {
#ifdef _WIN32
  static_assert(std::atomic<T>::is_always_lock_free && sizeof(std::atomic<T>) == sizeof(T));
  detail::sleepOnAddress(&word, &seen, sizeof(T));
#else
  word.wait(seen, std::memory_order_acquire);
#endif
}

// Wakes every thread sleeping on word, after its owner has changed it.
template <typename T>
void wakeAll(std::atomic<T>& word) noexcept {
#ifdef _WIN32
  detail::wakeAllOnAddress(&word);
#else
  word.notify_all();
#endif
}

// How long a waiter yields before it sleeps.
inline constexpr std::chrono::microseconds kYieldTime{2000};

inline void pauseOnce() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Returns the first value of word for which ready(value) holds; the writes made before that value
// was published are visible. yieldTime: how long to yield before sleeping (0 for a wait that may
// be long, as the helper's for its next task: yielding would only burn a processor).
template <typename T, typename Ready>
T awaitUntil(const std::atomic<T>& word, const Ready& ready,
             std::chrono::microseconds yieldTime = kYieldTime) {
  T seen = word.load(std::memory_order_acquire);
  if (ready(seen))
    return seen;
  const auto until = std::chrono::steady_clock::now() + watchTime();
  for (int round = 1;; ++round) {
    pauseOnce();
    seen = word.load(std::memory_order_acquire);
    if (ready(seen))
      return seen;
    if (round % 64 == 0 && std::chrono::steady_clock::now() > until)
      break;
  }
  // Sleeping costs a wake-up that a busy machine may hand out late; yielding keeps the waiter
  // ready to run the moment the other side has published.
  const auto yieldUntil = std::chrono::steady_clock::now() + yieldTime;
  while (std::chrono::steady_clock::now() < yieldUntil) {
    std::this_thread::yield();
    seen = word.load(std::memory_order_acquire);
    if (ready(seen))
      return seen;
  }
  for (;;) {
    sleepWhile(word, seen);
    seen = word.load(std::memory_order_acquire);
    if (ready(seen))
      return seen;
  }
}

// Stores value in word for awaitUntil on the other thread.
template <typename T>
void publish(std::atomic<T>& word, T value) {
  word.store(value, std::memory_order_release);
  wakeAll(word);
}

}  // namespace tessaline::parallel
