#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

namespace tessaline::audio {

// The forward transform of real frames of one fixed size: the one place that knows which library
// computes it. Unscaled: a constant input of value v gives v x size in bin 0.
class RealFft {
 public:
  // size: even, at least 4, with no prime factor above 5 (anything else is a programming error
  // and throws).
  explicit RealFft(std::size_t size);
  // The smallest size the transform takes that is at least `minimum`.
  static std::size_t sizeAtLeast(std::size_t minimum);
  ~RealFft();
  RealFft(RealFft&&) noexcept;
  RealFft& operator=(RealFft&&) noexcept;

  std::size_t size() const { return size_; }
  // input: size() samples; output: size() / 2 + 1 bins, from 0 Hz up to half the sample rate.
  void transform(std::span<const float> input, std::span<std::complex<float>> output);

 private:
  struct Plan;
  std::size_t size_;
  std::unique_ptr<Plan> plan_;
};

}  // namespace tessaline::audio
