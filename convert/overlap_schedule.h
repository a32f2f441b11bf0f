#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/conversion_settings.h"
#include "frames/dat_reader.h"

namespace tessaline {

struct ConversionWorkspace;

// From this many frames on, keeping logarithms pays for its table: setting up 2 MiB costs about as
// much as all the logarithms of a few minutes of frames.
inline constexpr std::int32_t kFramesWorthKeepingLogs = 50000;
// The most room a track image is given ahead of its first track (a sung voice's track takes about
// seven bytes a frame).
inline constexpr std::size_t kTypicalTrackBytesPerFrame = 8;
inline constexpr std::size_t kMostReservedTrackBytes = std::size_t{16} << 20;

// Every place where a conversion lets one stage's work run beside another's, kept here so that the
// pipeline reads as its stages and the overlaps can be switched off as a whole (the bytes of the
// output are the same either way):
// - during the read, the caller finds the loudest amplitude of each part as it arrives, while the
//   helper sizes the stages' tables, brings their pages in, and fills the pitch rows of the frames
//   that have arrived;
// - once segmentation is done, the blocks of the pitch matrix and of the tracking orders become
//   the track images' room, their pages being in memory already, and the other tables the MIDI
//   stage does not read go back, which keeps the peak of the largest files down.
// What the read found beside it: the loudest amplitude (0: not found) and how many pitch rows,
// from the first, it has filled.
struct FoundDuringRead {
  std::int32_t maxAmplitude = 0;
  std::int32_t pitchRowsFilled = 0;
};

class OverlapSchedule {
 public:
  explicit OverlapSchedule(bool on = true) : on_(on) {}
  bool on() const { return on_; }

  // The work beside the read of a file with these settings, which fills found; empty when off.
  ReadAlongside besideRead(ConversionWorkspace& workspace, const ConversionSettings& settings,
                           FoundDuringRead& found) const;
  // After segmentation, when on: releases the tables the MIDI stage does not read, handing their
  // blocks to the track images (when off, every table keeps its storage for the next run).
  void afterSegmentation(ConversionWorkspace& workspace) const;

 private:
  bool on_;
};

}  // namespace tessaline
