#pragma once

#include <cstdint>

namespace tessaline {

// Arithmetic whose every result is the same on every system: only + - * / in a fixed order, and
// exact operations (scaling by powers of two, taking the integer part), never a library function
// that may differ in its last bit from one C library to another. The preview's samples depend on
// nothing else, so a render has the same bytes wherever it runs.

// 2^x, to about one part in 10^15, for |x| up to 1000.
double exactExp2(double x);

// The amplitude factor of a level in decibels: 10^(decibels / 20).
double gainOfDecibels(double decibels);

// The sine of a phase given in 32-bit turns (2^32 is one full turn), as a signed offset from 0:
// the phase accumulator's high bits, read as a signed number. Accurate to about 6e-8 (an odd
// polynomial on the quarter turn, the rest by symmetry); inline and without branches so that the
// synthesiser's loop over samples vectorises.
inline double sineOfTurn(std::int32_t phase) {
  constexpr double kTurnPerUnit = 1.0 / 4294967296.0;
  constexpr double kTwoPi = 6.283185307179586476925286766559;
  const double t = phase * kTurnPerUnit;  // -0.5 .. 0.5 turns
  const double a = t < 0 ? -t : t;
  // sin(2 pi a) = sin(2 pi (0.5 - a)): fold 0.25 .. 0.5 onto 0.25 .. 0.
  const double folded = 0.25 - (a > 0.25 ? a - 0.25 : 0.25 - a);
  const double z = folded * kTwoPi;  // 0 .. pi/2
  const double z2 = z * z;
  // Taylor series of sin to z^11, in Horner form.
  double s = -1.0 / 39916800.0;
  s = s * z2 + 1.0 / 362880.0;
  s = s * z2 - 1.0 / 5040.0;
  s = s * z2 + 1.0 / 120.0;
  s = s * z2 - 1.0 / 6.0;
  s = s * z2 + 1.0;
  s = s * z;
  return t < 0 ? -s : s;
}

}  // namespace tessaline
