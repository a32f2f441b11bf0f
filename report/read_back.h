#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "convert/conversion_settings.h"
#include "frames/frame_table.h"
#include "report/midi_file_reader.h"
#include "report/rendered_frames.h"

namespace tessaline {

// A finished conversion read back from disk: the DAT frames as the file holds them and the MIDI
// file as written, sampled on the frame grid. The file's events are read as the sampling needs
// them and not kept (a long file's would take several times its own size): midi holds the
// file's timing only, its events list stays empty.
// The DAT frames are either read here into ownFrames, or a caller's, which must then outlive the
// read-back: a long file's frames are not copied again.
struct ConversionReadBack {
  std::span<const AnalysisFrame> dat;
  std::vector<AnalysisFrame> ownFrames;
  MidiFileContents midi;
  RenderedFrames frames;

  ConversionReadBack() = default;
  // Moves keep dat pointing at the frames it names (a vector's elements stay where they are);
  // a copy would not, so there is none.
  ConversionReadBack(ConversionReadBack&&) = default;
  ConversionReadBack& operator=(ConversionReadBack&&) = default;
  ConversionReadBack(const ConversionReadBack&) = delete;
  ConversionReadBack& operator=(const ConversionReadBack&) = delete;

  // The DAT frames in the form the stages take, which only read them; valid while the frames
  // live unchanged.
  FrameTable table() const {
    return FrameTable{const_cast<AnalysisFrame*>(dat.data()),
                      static_cast<std::int32_t>(dat.size())};
  }
};

struct ReadBackResult {
  std::string error;  // empty on success, else what could not be read
  ConversionReadBack readBack;
};

// Reads settings.datPath and settings.outputPath() again after a conversion with these settings.
ReadBackResult readBackConversion(const ConversionSettings& settings);
// The same from the DAT file's bytes and the MIDI file's, already in memory; midiName names the
// MIDI file in an error.
ReadBackResult readBackConversion(const ConversionSettings& settings,
                                  std::span<const std::uint8_t> dat,
                                  std::span<const std::uint8_t> midi, const std::string& midiName);
// The same from DAT frames that the caller keeps for as long as the read-back lives.
ReadBackResult readBackConversion(const ConversionSettings& settings,
                                  std::span<const AnalysisFrame> datFrames,
                                  std::span<const std::uint8_t> midi, const std::string& midiName);

// The whole contents of a file, or an error text.
struct FileBytes {
  std::string error;
  std::vector<std::uint8_t> bytes;
};
FileBytes readWholeFile(const std::string& path);

}  // namespace tessaline
