#include "platform/large_block.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tessaline::platform {

void* allocateLargeBlock(std::size_t bytes) noexcept {
#ifndef __linux__
  return std::malloc(bytes);  // no large pages to ask for
#else
  if (bytes < kLargePagesFromBytes) {
    void* block = std::malloc(bytes);
    if (block != nullptr && bytes >= kPrefaultFromBytes)
      prefaultPages(block, bytes);
    return block;
  }
  const std::size_t rounded = roundedToLargePages(bytes);
  if (rounded == 0)
    return nullptr;
  void* block = std::aligned_alloc(kLargePageBytes, rounded);
  adviseLargePages(block, rounded);
  return block;
#endif
}

void prefaultPages([[maybe_unused]] void* start, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (start == nullptr)
    return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t begin = (first + page - 1) & ~(page - 1);
  const std::uintptr_t end = (first + bytes) & ~(page - 1);
  if (begin < end)  // advice only: a kernel without it leaves the pages to their first writes
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}

void adviseLargePages([[maybe_unused]] void* start, [[maybe_unused]] std::size_t bytes) noexcept {
#ifdef __linux__
  if (start == nullptr || bytes < kLargePageBytes)
    return;
  // madvise wants whole pages; large pages come only for the aligned 2 MiB spans inside anyway.
  const auto first = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t begin = (first + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
  const std::uintptr_t end = (first + bytes) & ~(kLargePageBytes - 1);
  if (begin < end)
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // advice only
#endif
}

}  // namespace tessaline::platform
