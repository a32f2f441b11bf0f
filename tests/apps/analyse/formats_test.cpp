// Containers and codings beyond WAV decode through the same path: FLAC, Ogg Vorbis and Opus,
// written here with libsndfile itself.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "analyser/audio_analysis.h"
#include "analyser/dat_encoding.h"

namespace tessaline {
namespace {

// A growable block of memory that libsndfile writes into.
struct MemoryFile {
  // Grows as needed and does not shrink. position is the one cursor for reading and writing, and a
  // seek back lets the encoder rewrite its header.
  std::vector<std::uint8_t> bytes;
  sf_count_t position = 0;
};

// libsndfile takes plain function pointers, so the lambdas capture nothing and find their
// MemoryFile through user, the last argument given to sf_open_virtual.
SF_VIRTUAL_IO memoryIo() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
  };
  io.seek = [](sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? file->position
                                                 : static_cast<sf_count_t>(file->bytes.size());
    file->position = base + offset;
    return file->position;
  };
  io.read = [](void* destination, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const sf_count_t available = static_cast<sf_count_t>(file->bytes.size()) - file->position;
    // Limits the read to what is left: at position 90 of 100 bytes a request for 20 gives 10. With
    // the cursor at or past the end the result is 0, which libsndfile takes as the end of the
    // file.
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, available));
    std::memcpy(destination, file->bytes.data() + file->position, static_cast<std::size_t>(n));
    file->position += n;
    return n;
  };
  io.write = [](const void* source, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const auto end = static_cast<std::size_t>(file->position + count);
    // Grows only when the write passes the end, so bytes rewritten in the middle leave the length
    // alone. After a seek past the end the gap is filled with zeros.
    if (file->bytes.size() < end)
      file->bytes.resize(end);
    std::memcpy(file->bytes.data() + file->position, source, static_cast<std::size_t>(count));
    file->position += count;
    return count;
  };
  io.tell = [](void* user) { return static_cast<MemoryFile*>(user)->position; };
  return io;
}

// Takes interleaved pairs and returns the finished file, or nothing when this libsndfile cannot
// write the format; the caller turns that into a failure with the format's name.
std::vector<std::uint8_t> encode(int format, int rate, const std::vector<float>& stereo) {
  MemoryFile file;
  SF_VIRTUAL_IO io = memoryIo();
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = format;
  SNDFILE* sound = sf_open_virtual(&io, SFM_WRITE, &info, &file);
  if (sound == nullptr)
    return {};
  sf_writef_float(sound, stereo.data(), static_cast<sf_count_t>(stereo.size() / 2));
  // Closing writes out what is still buffered and completes the header, so the bytes may be taken
  // only after it. It also still uses file and io, which must live until then.
  sf_close(sound);
  return file.bytes;
}

TEST(AudioFormats, FlacOggVorbisAndOpusGiveThePartialOfAWav) {
  struct Row {
    const char* name;
    int format;
    int rate;
    double centsTolerance;
    double dbTolerance;
  };
  // The lossy codings get 0.5 dB instead of 0.1 dB for the level but the same cent for the
  // frequency. Opus does not take 44100 Hz, hence its own rate.
  for (const Row& row : {Row{"WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 1.0, 0.1},
                         Row{"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1.0, 0.1},
                         Row{"Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1.0, 0.5},
                         Row{"Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1.0, 0.5}}) {
    SCOPED_TRACE(row.name);
    // 1 s of 311.3 Hz at 0.5 in both channels.
    std::vector<float> stereo(static_cast<std::size_t>(row.rate) * 2);
    for (std::size_t n = 0; n < stereo.size() / 2; ++n) {
      stereo[2 * n] = stereo[2 * n + 1] = static_cast<float>(
          0.5 * std::sin(2.0 * std::numbers::pi * 311.3 * static_cast<double>(n) / row.rate));
    }
    const auto bytes = encode(row.format, row.rate, stereo);
    ASSERT_FALSE(bytes.empty()) << "this libsndfile cannot write " << row.name;
    const auto result =
        audio::analyseAudioBytes(bytes, audio::AnalysisSettings{}, audio::kMixChannels);
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.sampleRate, row.rate);
    // One second gives 60 frames, so this is byte 1920. The tone is the only partial and is
    // expected in the first slot, with the amplitude in bytes 0 to 3 and the frequency in bytes 4
    // to 7. memcpy reads them in the byte order of the host, which must be little-endian here.
    const std::size_t middle = result.dat.size() / 64 / 2 * 64;
    std::int32_t amplitude = 0, frequency = 0;
    std::memcpy(&amplitude, &result.dat[middle], 4);
    std::memcpy(&frequency, &result.dat[middle + 4], 4);
    // Frequencies are stored in tenths of a hertz, so 311.3 Hz is 3113. One step is about 0.56
    // cents, so 3112 to 3114 pass and 3115 does not.
    EXPECT_NEAR(1200.0 * std::log2(frequency / 3113.0), 0.0, row.centsTolerance);
    // 0.1 dB around 500000 is roughly 494300 to 505800.
    EXPECT_NEAR(20.0 * std::log10(amplitude / 500000.0), 0.0, row.dbTolerance);
  }
}

}  // namespace
}  // namespace tessaline
