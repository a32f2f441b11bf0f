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

// Every place where a conversion lets one stage's work run beside another's, kept here so that the
// pipeline reads as its stages and the overlaps can be switched off as a whole (the bytes of the
// output are the same either way):
// - during the read, the caller finds the loudest amplitude of each part as it arrives, while the
//   helper sizes the stages' tables and brings their pages in;
// - once segmentation is done, the tables the MIDI stage does not read go back before the tracks
//   take their room, which keeps the peak of the largest files down.
class OverlapSchedule {
 public:
  explicit OverlapSchedule(bool on = true) : on_(on) {}
  bool on() const { return on_; }

  // The work beside the read of a file with these settings, which sets maxAmplitude to the loudest
  // amplitude of the frames read; empty when off.
  ReadAlongside besideRead(ConversionWorkspace& workspace, const ConversionSettings& settings,
                           std::int32_t& maxAmplitude) const;
  // After segmentation, when on: releases the tables the MIDI stage does not read (when off, every
  // table keeps its storage for the next run).
  void afterSegmentation(ConversionWorkspace& workspace) const;

 private:
  bool on_;
};

}  // namespace tessaline
