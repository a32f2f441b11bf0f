/*
 * Loads a conversion's DAT frames and its MIDI file and samples the MIDI channel states at the
 * tick of each frame. The overload with settings alone reads both files, and the one with DAT
 * bytes copies them into frames; both leave the checking and sampling to the overload that takes a
 * frame span. They then move their frames into the result, which keeps its dat span valid.
 * Failures are reported as text in error.
 */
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
  // The limit itself is already refused, and it holds for any file read here, the MIDI file
  // included.
  if (!size || *size >= kMaxDatBytes)
    return {"cannot read '" + path + "'", {}};
  FileBytes result;
  try {
    result.bytes.resize(static_cast<std::size_t>(*size));
  } catch (const std::bad_alloc&) {
    return {"not enough memory to read '" + path + "'", {}};
  }
  // A short read is a failure too, so bytes is never handed back partly filled.
  if (file.read(result.bytes.data(), *size) != *size)
    return {"cannot read '" + path + "'", {}};
  return result;
}

ReadBackResult readBackConversion(const ConversionSettings& settings) {
  // The DAT file is read straight into its frames, so that its bytes are held once.
  std::vector<AnalysisFrame> frames;
  {
    platform::InputFile file;
    if (file.open(settings.datPath) != platform::OpenStatus::opened)
      return {"cannot open '" + settings.datPath + "'", {}};
    const auto size = file.size();
    if (!size || *size >= kMaxDatBytes)
      return {"cannot read '" + settings.datPath + "'", {}};
    try {
      // Rounded up, because the read below writes all *size bytes into this buffer: 2 *
      // kFrameBytes + 1 bytes need room for three frames.
      frames.resize(static_cast<std::size_t>((*size + kFrameBytes - 1) / kFrameBytes));
    } catch (const std::bad_alloc&) {
      return {"not enough memory to read '" + settings.datPath + "'", {}};
    }
    if (file.read(reinterpret_cast<std::uint8_t*>(frames.data()), *size) != *size)
      return {"cannot read '" + settings.datPath + "'", {}};
    frames.resize(static_cast<std::size_t>(frameCountOf(*size)));
  }
  FileBytes midi = readWholeFile(settings.outputPath());
  if (!midi.error.empty())
    return {midi.error, {}};
  ReadBackResult result = readBackConversion(settings, std::span<const AnalysisFrame>(frames),
                                             midi.bytes, settings.outputPath());
  // Moving a vector keeps its elements in place, so dat, set by the call above, still points at
  // these frames.
  result.readBack.ownFrames = std::move(frames);
  return result;
}

ReadBackResult readBackConversion(const ConversionSettings& settings,
                                  std::span<const std::uint8_t> dat,
                                  std::span<const std::uint8_t> midi, const std::string& midiName) {
  std::vector<AnalysisFrame> frames(
      static_cast<std::size_t>(frameCountOf(static_cast<std::int64_t>(dat.size()))));
  // memcpy must not be given null pointers, even for zero bytes, and empty data may have one.
  if (!frames.empty())
    std::memcpy(frames.data(), dat.data(), frames.size() * sizeof(AnalysisFrame));
  ReadBackResult result =
      readBackConversion(settings, std::span<const AnalysisFrame>(frames), midi, midiName);
  result.readBack.ownFrames = std::move(frames);
  return result;
}

ReadBackResult readBackConversion(const ConversionSettings& settings,
                                  std::span<const AnalysisFrame> datFrames,
                                  std::span<const std::uint8_t> midi, const std::string& midiName) {
  ReadBackResult result;
  // The whole file is checked first, so that a malformed one is refused before anything is made
  // of it; the sampling then reads its events a second time, one at a time.
  const MidiFileTiming timing = readMidiTiming(midi);
  if (!timing.error.empty())
    return {"'" + midiName + "' is not a MIDI file this program reads: " + timing.error, {}};

  ConversionReadBack& back = result.readBack;
  // Only borrowed here: the two overloads above hand over ownership afterwards, and any other
  // caller must keep the frames alive.
  back.dat = datFrames;
  back.midi.division = timing.division;
  back.midi.microsecondsPerQuarter = timing.microsecondsPerQuarter;
  // The grid comes from the conversion's settings, not from the timing found in the file.
  const auto ticks = frameTicks(static_cast<int>(back.dat.size()), settings.tempo,
                                settings.timeBase, settings.startTime);
  // A stream runs forwards only, so sampling needs a fresh one. The same bytes have just been read
  // to the end without an error.
  MidiEventStream events(midi);
  back.frames = renderedFramesOf(events, ticks, settings.channels);
  return result;
}

}  // namespace tessaline
