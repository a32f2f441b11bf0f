/*
 * Computes real-input spectra with kissfft, through a plan allocated once in the constructor and
 * reused by transform. sizeAtLeast and the constructor apply the same size test, so a size from
 * the first always passes the second.
 */
#include "analyser/real_fft.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tessaline::audio {

struct RealFft::Plan {
  kiss_fftr_cfg config = nullptr;
  ~Plan() { kiss_fftr_free(config); }
};

namespace {

// Even sizes whose half has only the factors 2, 3 and 5: the library's fast radices.
bool isFastSize(std::size_t size) {
  // Zero must be turned away here: it divides by 2 without remainder for ever, so the loop below
  // would not end.
  if (size < 4 || size % 2 != 0)
    return false;
  std::size_t rest = size / 2;
  for (const std::size_t factor : {2, 3, 5}) {
    while (rest % factor == 0)
      rest /= factor;
  }
  return rest == 1;
}

}  // namespace

std::size_t RealFft::sizeAtLeast(std::size_t minimum) {
  // An odd minimum is rounded up first: 13 becomes 14, whose half 7 fails, and the next step gives
  // 16.
  std::size_t size = std::max<std::size_t>(4, minimum + minimum % 2);
  while (!isFastSize(size))
    size += 2;
  return size;
}

RealFft::RealFft(std::size_t size) : size_(size), plan_(std::make_unique<Plan>()) {
  if (!isFastSize(size))
    throw std::invalid_argument(
        "RealFft: size must be even, at least 4 and have no prime "
        "factor above 5, not " +
        std::to_string(size));
  plan_->config = kiss_fftr_alloc(static_cast<int>(size), 0, nullptr, nullptr);
  if (plan_->config == nullptr)
    throw std::bad_alloc();
}

// Defaulted here because unique_ptr can delete a Plan only where the type is complete.
RealFft::~RealFft() = default;
RealFft::RealFft(RealFft&&) noexcept = default;
RealFft& RealFft::operator=(RealFft&&) noexcept = default;

void RealFft::transform(std::span<const float> input, std::span<std::complex<float>> output) {
  // kiss_fftr gets bare pointers without lengths, so a wrong size has to be caught here.
  if (input.size() != size_ || output.size() != size_ / 2 + 1)
    throw std::invalid_argument("RealFft::transform: buffers of the wrong size");
  // kiss_fft_cpx is two floats, laid out as std::complex<float> is.
  static_assert(sizeof(kiss_fft_cpx) == sizeof(std::complex<float>));
  kiss_fftr(plan_->config, input.data(), reinterpret_cast<kiss_fft_cpx*>(output.data()));
}

}  // namespace tessaline::audio
