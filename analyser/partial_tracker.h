#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "analyser/analysis_settings.h"
#include "analyser/frame_motion.h"
#include "analyser/peak_picker.h"

namespace tessaline::audio {

// One slot of an analysed frame. An empty slot has track 0, frequency 0 and amplitude 0.
struct SlotPartial {
  double frequencyHz = 0.0;
  double amplitude = 0.0;   // linear, 1.0 = a full-scale sine
  std::uint64_t track = 0;  // the partial's track, the same number in every frame it lives
};

using SlotFrame = std::array<SlotPartial, kSlotCount>;

// One frame of the analysis: frame `index` is centred on sample round((index + 1/2) x rate / 60).
struct AnalysedFrame {
  std::int64_t index = 0;
  std::vector<Peak> peaks;  // every peak found in the frame, in rising frequency
  SlotFrame slots;          // the selected partials; slots at and above `partials` stay empty
};

// A track continues with the nearest peak within this ratio of where it is expected (about 68
// cents: narrow enough to keep neighbouring harmonics apart). It is expected at its last
// frequency, moved by the frame's motion (FrameMotion) or by its own last step; so a voice
// gliding by up to kMaxMotionRatio a frame keeps its harmonics.
inline constexpr double kCaptureRatio = 1.04;
// A track counts once it has lived this many frames in a row; shorter ones are dropped. A peak
// among the `partials` strongest of its frame counts at once: a strong partial is never lost
// because it is new.
inline constexpr int kMinTrackFrames = 3;
// A counted track survives this many frames without a peak before it ends. When it returns, its
// slot holds it through the frames it missed, between where it was and where it came back.
inline constexpr int kMaxGapFrames = 2;
// Frames leave the tracker this many frames after they enter it, once their tracks are judged.
inline constexpr int kTrackerLag = kMinTrackFrames - 1;
// A track holding a slot outranks a newcomer unless the newcomer is louder by this ratio (1 dB).
inline constexpr double kIncumbentAdvantage = 1.122;
// The converter renders the first 4, 5 or 6 slots of a frame as its voices.
inline constexpr std::size_t kMaxRenderedVoices = 6;
// The first 4, 5 and 6 slots (the voices the converter renders) always hold at least this share
// of the energy of the frame's 4, 5 and 6 strongest partials; otherwise slots are exchanged.
// Ranked by spread or formant first, the same holds for the weights of their ranking.
inline constexpr double kLowSlotEnergyShare = 0.97;
// Ranked by spread, a partial within this ratio (half an octave) of one ranked before it counts
// this much weaker (12 dB) for each such partial.
inline constexpr double kSpreadZoneRatio = 1.41421356237;
inline constexpr double kSpreadPenalty = 0.251;
// Ranked formant first (for the voices the converter renders; the slots above them hold the
// strongest of the rest), each formant takes the strongest partial within this ratio of it (two
// semitones: the harmonic nearest the envelope's peak, or its neighbour when that is stronger),
// if that partial is within kFormantRangeDb of the frame's strongest: a weaker one would take a
// voice that is hardly heard. Measured on the speech set: wider reaches pick harmonics between
// the formants and score lower.
inline constexpr double kFormantReachRatio = 1.12;
inline constexpr double kFormantRangeDb = 30.0;

// Follows peaks from frame to frame (nearest peak within a capture range of where it is
// expected, birth after kMinTrackFrames unless strong, death after kMaxGapFrames) and places the
// strongest tracks in the slots: a track keeps its slot while it lives, as long as the low slots
// keep their share of the energy.
class PartialTracker {
 public:
  explicit PartialTracker(int partials, Ranking rank = Ranking::strength);

  // Takes frame `index` (one more than the last) with its peaks in rising frequency and, for the
  // formant ranking, its formants (PeakPicker::findFormants); appends the frames that are now
  // final to `out`, kTrackerLag frames behind.
  void push(std::int64_t index, std::vector<Peak> peaks, std::vector<AnalysedFrame>& out,
            std::span<const double> formants = {});
  // The input has ended: appends the frames still held.
  void finish(std::vector<AnalysedFrame>& out);

 private:
  struct Track {
    std::uint64_t id;
    double frequencyHz;
    double step;  // its last frequency ratio from one frame to the next
    int length;   // frames with a peak in a row
    int gap;      // frames without a peak since the last one
    bool counted;
  };
  struct Observation {
    std::uint64_t track;
    double frequencyHz;
    double amplitude;
    bool counted;
  };
  struct PendingFrame {
    std::int64_t index;
    std::vector<Peak> peaks;
    std::vector<Observation> observations;
    std::vector<double> formants;
  };

  void pairTracksWithPeaks(const std::vector<Peak>& peaks, double motion);
  void markStrongPeaks(const std::vector<Peak>& peaks);
  void countTrack(Track& track);
  void finalise(std::vector<AnalysedFrame>& out);
  bool livesLater(std::uint64_t track) const;
  void rankBySpread(std::vector<std::pair<double, const Observation*>>& ranked) const;
  std::size_t rankByFormants(std::vector<std::pair<double, const Observation*>>& ranked,
                             std::span<const double> formants) const;
  void fillRests(SlotFrame& slots, std::array<double, kSlotCount>& weights) const;
  void keepLowSlotsLoud(SlotFrame& slots, std::array<double, kSlotCount>& weights) const;

  int partials_;
  Ranking rank_;
  std::uint64_t nextId_ = 1;
  std::vector<Track> tracks_;
  std::deque<PendingFrame> pending_;
  FrameMotion motion_;
  std::array<std::uint64_t, kSlotCount> holders_{};  // each slot's track in the last frame out
  SlotFrame lastSlots_{};                            // the last frame out
  // Scratch, kept to avoid allocating per frame.
  std::vector<std::pair<double, std::pair<std::size_t, std::size_t>>> pairs_;
  std::vector<bool> trackMatched_;
  std::vector<bool> peakMatched_;
  std::vector<bool> peakStrong_;
  std::vector<std::size_t> byAmplitude_;
};

}  // namespace tessaline::audio
