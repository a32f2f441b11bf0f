#include "preview/exact_math.h"

#include <cmath>

namespace tessaline {
namespace {

constexpr double kLn2 = 0.693147180559945309417232121458176568;
constexpr double kLog2Of10 = 3.321928094887362347870319429489390175864831393;

}  // namespace

double exactExp2(double x) {
  if (!(x > -1000.0))
    return 0.0;
  if (x > 1000.0)
    x = 1000.0;
  // x = whole + fraction with 0 <= fraction < 1; floor and ldexp are exact.
  const double whole = std::floor(x);
  const double y = (x - whole) * kLn2;  // 0 <= y < ln 2
  // e^y by its Taylor series: the twentieth term is below 10^-21 of the sum.
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k <= 20; ++k) {
    term = term * y / k;
    sum = sum + term;
  }
  return std::ldexp(sum, static_cast<int>(whole));
}

double gainOfDecibels(double decibels) {
  return exactExp2(decibels / 20.0 * kLog2Of10);
}

}  // namespace tessaline
