#include "report/read_back.h"

#include <cstring>
#include <new>

#include "frames/dat_reader.h"
#include "platform/input_file.h"

namespace tessaline {

FileBytes readWholeFile(const std::string& path) {
  platform::InputFile file;
  if (file.open(path) != platform::OpenStatus::opened)
    return {"cannot open '" + path + "'", {}};
  const auto size = file.size();
  if (!size || *size >= kMaxDatBytes)
    return {"cannot read '" + path + "'", {}};
  FileBytes result;
  try {
    result.bytes.resize(static_cast<std::size_t>(*size));
  } catch (const std::bad_alloc&) {
    return {"not enough memory to read '" + path + "'", {}};
  }
  if (file.read(result.bytes.data(), *size) != *size)
    return {"cannot read '" + path + "'", {}};
  return result;
}

ReadBackResult readBackConversion(const ConversionSettings& settings) {
  ReadBackResult result;
  FileBytes dat = readWholeFile(settings.datPath);
  if (!dat.error.empty())
    return {dat.error, {}};
  FileBytes midi = readWholeFile(settings.outputPath());
  if (!midi.error.empty())
    return {midi.error, {}};
  MidiReadResult contents = readMidiFile(midi.bytes);
  if (!contents.error.empty())
    return {
        "'" + settings.outputPath() + "' is not a MIDI file this program reads: " + contents.error,
        {}};

  ConversionReadBack& back = result.readBack;
  back.dat.resize(
      static_cast<std::size_t>(frameCountOf(static_cast<std::int64_t>(dat.bytes.size()))));
  if (!back.dat.empty())
    std::memcpy(back.dat.data(), dat.bytes.data(), back.dat.size() * sizeof(AnalysisFrame));
  back.midiBytes = std::move(midi.bytes);
  back.midi = std::move(contents.contents);
  const auto ticks = frameTicks(static_cast<int>(back.dat.size()), settings.tempo,
                                settings.timeBase, settings.startTime);
  back.frames = renderedFramesOf(back.midi, ticks, settings.channels);
  return result;
}

}  // namespace tessaline
