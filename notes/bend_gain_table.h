#pragma once

#include <cstdint>
#include <vector>

namespace tessaline {

inline constexpr int kBendValues = 16384;  // 14-bit pitch bend, 8192 is the centre
inline constexpr int kBendCentre = 8192;

// Loudness factors by pitch-bend value for a module whose level falls as its pitch is bent up
// (the SC-88): dividing the squared level by the factor and multiplying by the reference keeps the
// perceived loudness steady. Bend range +-24 semitones, so 512 units are 1.5 semitones.
class BendGainTable {
 public:
  // Fills the table: linear between the measured points up to 12 semitones either way, flat
  // beyond. Always the same contents, so a table already built is left as it is.
  void build();

  // Level 0..165 (the caller caps it at 127) of amplitude at this bend (0..16383).
  int correctedLevel(std::int32_t amplitude, std::int32_t maxAmplitude, int bend) const;

  double factor(int bend) const { return factors_[static_cast<std::size_t>(bend)]; }
  double reference() const { return reference_; }

 private:
  // On the heap: 128 KiB would not belong on a small stack with the workspace around it. Empty
  // until built: most devices never read it.
  std::vector<double> factors_;
  double reference_ = 1.0;  // the factor at which the correction is neutral: 6 semitones up
};

}  // namespace tessaline
