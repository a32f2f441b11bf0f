/*
 * Renders a MIDI file through SineSynth into a 16-bit stereo WAV file, in several passes over the
 * same events. The first pass only skips through time to learn the length, which the size checks
 * and the WAV header need before a sample is written. Without a given gain, another pass renders
 * the mix to find its peak; the last pass renders it, scales it and writes it. Each pass builds
 * its own synthesiser, and they agree because one event walk drives them all.
 */
#include "preview/sine_render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "convert/conversion_settings.h"
#include "notes/device_profile.h"
#include "platform/free_space.h"
#include "platform/replace_file.h"
#include "preview/exact_math.h"
#include "preview/sample_clock.h"
#include "report/midi_event_stream.h"

namespace tessaline {
namespace {

constexpr int kBlockSamples = 4096;
constexpr std::uint64_t kWavHeaderBytes = 44;
constexpr std::uint64_t kBytesPerSample = 4;  // two channels of 16 bits
// RIFF sizes are 32-bit: the whole file, less its first 8 bytes, must fit.
constexpr std::uint64_t kMaxWavBytes = 0xFFFFFFFFull + 8;
constexpr double kFullScale = 32767.0;

// Walks the file's events in order with the synthesiser, up to `samples`; between events,
// advance(count) moves the synthesiser on.
template <typename Advance>
void walkEvents(const SineRenderRequest& request, SineSynth& synth, std::int64_t samples,
                Advance advance) {
  const MidiFileTiming timing = readMidiTiming(request.midi);
  const SampleClock clock(timing.division, timing.microsecondsPerQuarter, request.sampleRate);
  std::int64_t at = 0;
  MidiEventStream stream(request.midi);
  while (const auto next = stream.next()) {
    const MidiChannelEvent& event = *next;
    // The clamp makes an event at or past the end advance exactly to the end, where the walk stops
    // without handling it. Events on the same sample are handled in stream order with no advance
    // between them.
    const std::int64_t when = std::min(clock.sampleOf(event.tick), samples);
    if (when > at) {
      advance(when - at);
      at = when;
    }
    if (at >= samples)
      return;
    synth.handle(event);
  }
  // A note still on at the end of the file is released there.
  synth.releaseAll();
  // When playing, this renders the stretch after the last event. When measuring, samples is kNever
  // and there is no end to advance to, so sineRenderSamples adds its own skip.
  if (samples > at && samples < SampleClock::kNever)
    advance(samples - at);
}

}  // namespace

std::int64_t sineRenderSamples(const SineRenderRequest& request) {
  SineSynth synth(request.sampleRate, request.sound);
  walkEvents(request, synth, SampleClock::kNever, [&](std::int64_t count) { synth.skip(count); });
  // Past the last event only releases run, a ramp long at most.
  synth.skip(synth.rampSamples());
  return synth.audibleUntil();
}

void playSineMix(const SineRenderRequest& request, std::int64_t samples,
                 const std::function<void(std::span<const double>)>& take) {
  SineSynth synth(request.sampleRate, request.sound);
  std::vector<double> block(kBlockSamples, 0.0);
  int filled = 0;
  std::int64_t done = 0;
  walkEvents(request, synth, samples, [&](std::int64_t count) {
    // An advance can end inside a block, so filled carries over between calls: gaps of 3000 and
    // 2000 samples render 3000, then 1096 to complete a block, then 904 into the next. After a
    // stop request the walk goes on but renders nothing more, so take can get fewer samples than
    // were asked for.
    while (count > 0 && !request.stop.stop_requested()) {
      const int part = static_cast<int>(std::min<std::int64_t>(count, kBlockSamples - filled));
      synth.render(block.data() + filled, part);
      filled += part;
      count -= part;
      if (filled == kBlockSamples) {
        take(std::span<const double>(block.data(), static_cast<std::size_t>(filled)));
        done += filled;
        // The buffer is reused, so take must be done with its span before it returns, and the next
        // block starts from zeros as the first did.
        std::fill(block.begin(), block.end(), 0.0);
        filled = 0;
        // Reported every 64 full blocks: 262144 samples, about 5.9 s of sound at 44100 Hz.
        if (request.progress && done % (kBlockSamples * 64) == 0)
          request.progress(static_cast<double>(done) / static_cast<double>(samples));
      }
    }
  });
  if (filled > 0)
    take(std::span<const double>(block.data(), static_cast<std::size_t>(filled)));
}

std::uint64_t sineWavBytes(std::int64_t samples) {
  return kWavHeaderBytes + static_cast<std::uint64_t>(samples) * kBytesPerSample;
}

std::string describeRenderLength(std::int64_t samples, int sampleRate) {
  const double seconds = static_cast<double>(samples) / sampleRate;
  char text[64];
  if (seconds < 60.0) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  } else if (seconds < 3600.0) {
    // Minutes and seconds are cut, not rounded: 125.9 s reads "2 min 05 s", and 3725 s below reads
    // "1 h 02 min".
    const auto whole = static_cast<long long>(seconds);
    std::snprintf(text, sizeof text, "%lld min %02lld s", whole / 60, whole % 60);
  } else if (seconds < 86400.0) {
    const auto minutes = static_cast<long long>(seconds / 60.0);
    std::snprintf(text, sizeof text, "%lld h %02lld min", minutes / 60, minutes % 60);
  } else if (seconds < 365.0 * 86400.0) {
    std::snprintf(text, sizeof text, "%.1f days", seconds / 86400.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f years", seconds / (365.25 * 86400.0));
  }
  return text;
}

namespace {

std::string describeBytes(std::uint64_t bytes) {
  char text[32];
  const double value = static_cast<double>(bytes);
  if (value >= 1e9)
    std::snprintf(text, sizeof text, "%.1f GB", value / 1e9);
  else
    std::snprintf(text, sizeof text, "%.1f MB", value / 1e6);
  return text;
}

void putLittleEndian(std::uint8_t* at, std::uint32_t value, int bytes) {
  // Lowest byte first: 44100 is 0xAC44 and is stored as 44 AC 00 00.
  for (int i = 0; i < bytes; ++i)
    at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::array<std::uint8_t, kWavHeaderBytes> wavHeader(std::int64_t samples, int sampleRate) {
  // Callers must keep the size within 32 bits; renderSineWav refuses anything above kMaxWavBytes
  // before it gets here.
  const auto dataBytes =
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(samples) * kBytesPerSample);
  std::array<std::uint8_t, kWavHeaderBytes> header{'R', 'I', 'F', 'F', 0,   0,   0,   0,
                                                   'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  // The RIFF size leaves out the file's first 8 bytes, so 36 of the 44 header bytes count.
  putLittleEndian(&header[4], dataBytes + 36, 4);
  putLittleEndian(&header[16], 16, 4);  // the format chunk's length
  putLittleEndian(&header[20], 1, 2);   // integer PCM
  putLittleEndian(&header[22], 2, 2);   // channels
  putLittleEndian(&header[24], static_cast<std::uint32_t>(sampleRate), 4);
  putLittleEndian(&header[28], static_cast<std::uint32_t>(sampleRate) * 4, 4);
  putLittleEndian(&header[32], 4, 2);   // bytes per sample frame
  putLittleEndian(&header[34], 16, 2);  // bits per sample
  header[36] = 'd';
  header[37] = 'a';
  header[38] = 't';
  header[39] = 'a';
  putLittleEndian(&header[40], dataBytes, 4);
  return header;
}

// Nearest integer, halves away from zero, limited to 16 bits; counts the samples it limits.
int toSample(double value, std::int64_t& clipped) {
  // The limits are symmetric, so -32768 is never produced. A value of 32767.4 still rounds to
  // 32767 and is not counted as clipped; 32767.5 is.
  if (value >= kFullScale + 0.5 || value <= -kFullScale - 0.5) {
    ++clipped;
    return value > 0 ? 32767 : -32767;
  }
  // The cast cuts towards zero, so the half must carry the value's sign: -2.5 becomes -3.0 and
  // gives -3.
  return static_cast<int>(value < 0 ? value - 0.5 : value + 0.5);
}

// Scales each share of the progress into one part of a run of several passes.
std::function<void(double)> partOfProgress(const std::function<void(double)>& progress,
                                           double first, double share) {
  // An empty function must stay empty: wrapped, it would pass the caller's test and throw when
  // called.
  if (!progress)
    return {};
  return [progress, first, share](double done) { progress(first + share * done); };
}

}  // namespace

std::string defaultPreviewPath(const std::string& datPath) {
  return besideDat(datPath, "preview.wav");
}

DeviceSound deviceSoundOf(MidiDevice device) {
  const DeviceProfile& profile = profileOf(device);
  return {profile.levelCurve == LevelCurve::linear ? LevelLaw::linear : LevelLaw::square,
          profile.bendGainCorrection};
}

SineRenderOutcome renderSineWav(const SineRenderRequest& request, const std::string& wavPath) {
  SineRenderOutcome outcome;
  if (const MidiFileTiming timing = readMidiTiming(request.midi); !timing.error.empty()) {
    outcome.error = "cannot read the MIDI file (" + timing.error + ")";
    return outcome;
  }
  outcome.samples = sineRenderSamples(request);
  const std::uint64_t bytes = sineWavBytes(outcome.samples);
  const std::string length = describeRenderLength(outcome.samples, request.sampleRate);
  // At 44100 Hz the limit is 1073741814 samples, which the message gives as "6 h 45 min".
  if (bytes > kMaxWavBytes) {
    outcome.error = "not rendered: the preview would last " + length +
                    ", more than a WAV file can hold (" +
                    describeRenderLength((kMaxWavBytes - kWavHeaderBytes) / kBytesPerSample,
                                         request.sampleRate) +
                    ")";
    return outcome;
  }
  // Where the free space cannot be told, the render goes ahead without this check.
  if (const auto free = platform::freeBytesBeside(wavPath); free && bytes > *free) {
    outcome.error = "not rendered: the preview would last " + length + " and take " +
                    describeBytes(bytes) + ", more than the " + describeBytes(*free) +
                    " free beside it";
    return outcome;
  }

  double gain = 0.0;
  SineRenderRequest pass = request;
  if (request.gainDecibels) {
    // The gain takes the mix straight to 16-bit units. A given level needs no peak, so the single
    // pass keeps the caller's progress unscaled.
    gain = kFullScale * gainOfDecibels(*request.gainDecibels);
    outcome.gainDecibels = *request.gainDecibels;
  } else {
    // A first pass finds the peak; the second plays the same samples again, scaled.
    double peak = 0.0;
    pass.progress = partOfProgress(request.progress, 0.0, 0.5);
    playSineMix(pass, outcome.samples, [&peak](std::span<const double> block) {
      for (const double value : block)
        peak = std::max(peak, value < 0 ? -value : value);
    });
    const double wanted = gainOfDecibels(kSineRenderPeakDbfs);
    // If the wanted peak were 0.5, a mix peaking at 2.0 would get 32767 * 0.25 and report about
    // -12.0 dB. A silent mix has no peak to divide by and keeps full scale. The log10 feeds only
    // the reported figure, not the samples.
    gain = peak > 0.0 ? kFullScale * (wanted / peak) : kFullScale;
    outcome.gainDecibels = peak > 0.0 ? 20.0 * std::log10(wanted / peak) : 0.0;
    pass.progress = partOfProgress(request.progress, 0.5, 0.5);
    // A stopped pass has seen only part of the mix, so its peak must not be used; returning here
    // also leaves the output untouched.
    if (request.stop.stop_requested()) {
      outcome.error = kMsgRenderCancelled;
      return outcome;
    }
  }

  std::vector<std::uint8_t> bytesOut;
  bool cancelled = false;
  const auto written = platform::replaceFile(wavPath, [&](const platform::ByteWriter& write) {
    const auto header = wavHeader(outcome.samples, request.sampleRate);
    if (!write(header))
      return false;
    bool ok = true;
    playSineMix(pass, outcome.samples, [&](std::span<const double> block) {
      // The block callback cannot return a failure, so ok remembers it: later blocks are ignored
      // and the writer returns false at the end.
      if (!ok)
        return;
      bytesOut.resize(block.size() * kBytesPerSample);
      std::uint8_t* at = bytesOut.data();
      for (const double value : block) {
        const int sample = toSample(value * gain, outcome.clipped);
        outcome.peak = std::max(outcome.peak, sample < 0 ? -sample : sample);
        // The conversion keeps the two's complement bits: -2 becomes 0xFFFE, stored as FE FF. Left
        // and right get the same sample.
        const auto word = static_cast<std::uint16_t>(sample);
        at[0] = at[2] = static_cast<std::uint8_t>(word);
        at[1] = at[3] = static_cast<std::uint8_t>(word >> 8);
        at += kBytesPerSample;
      }
      ok = write(bytesOut);
    });
    // A cancelled render leaves nothing: the samples stopped short of the header's length.
    cancelled = request.stop.stop_requested();
    return ok && !cancelled;
  });
  // Cancelling also makes the writer return false, so it is tested before the write status;
  // otherwise it would be reported as a failed write.
  if (cancelled)
    outcome.error = kMsgRenderCancelled;
  else if (written != platform::ReplaceStatus::replaced)
    outcome.error = "cannot write '" + wavPath + "'";
  else if (request.progress)
    request.progress(1.0);
  return outcome;
}

}  // namespace tessaline
