#include "report/read_back.h"

#include <cstring>
#include <new>

#include "frames/dat_reader.h"
#include "platform/input_file.h"
#include "report/midi_event_stream.h"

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
  FileBytes dat = readWholeFile(settings.datPath);
  if (!dat.error.empty())
    return {dat.error, {}};
  FileBytes midi = readWholeFile(settings.outputPath());
  if (!midi.error.empty())
    return {midi.error, {}};
  return readBackConversion(settings, dat.bytes, midi.bytes, settings.outputPath());
}

ReadBackResult readBackConversion(const ConversionSettings& settings,
                                  std::span<const std::uint8_t> dat,
                                  std::span<const std::uint8_t> midi, const std::string& midiName) {
  ReadBackResult result;
  // The whole file is checked first, so that a malformed one is refused before anything is made
  // of it; the sampling then reads its events a second time, one at a time.
  const MidiFileTiming timing = readMidiTiming(midi);
  if (!timing.error.empty())
    return {"'" + midiName + "' is not a MIDI file this program reads: " + timing.error, {}};

  ConversionReadBack& back = result.readBack;
  back.dat.resize(static_cast<std::size_t>(frameCountOf(static_cast<std::int64_t>(dat.size()))));
  if (!back.dat.empty())
    std::memcpy(back.dat.data(), dat.data(), back.dat.size() * sizeof(AnalysisFrame));
  back.midi.division = timing.division;
  back.midi.microsecondsPerQuarter = timing.microsecondsPerQuarter;
  const auto ticks = frameTicks(static_cast<int>(back.dat.size()), settings.tempo,
                                settings.timeBase, settings.startTime);
  MidiEventStream events(midi);
  back.frames = renderedFramesOf(events, ticks, settings.channels);
  return result;
}

}  // namespace tessaline
