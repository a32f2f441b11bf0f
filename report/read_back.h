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
struct ConversionReadBack {
  std::vector<AnalysisFrame> dat;
  MidiFileContents midi;
  RenderedFrames frames;

  // The DAT frames in the form the stages take; valid while this object lives unchanged.
  FrameTable table() { return FrameTable{dat.data(), static_cast<std::int32_t>(dat.size())}; }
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

// The whole contents of a file, or an error text.
struct FileBytes {
  std::string error;
  std::vector<std::uint8_t> bytes;
};
FileBytes readWholeFile(const std::string& path);

}  // namespace tessaline
