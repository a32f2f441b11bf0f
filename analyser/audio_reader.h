#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tessaline::audio {

// Messages of the audio reader (the user sees them after the file's name).
inline constexpr const char* kMsgAudioNotFound = "file not found";
inline constexpr const char* kMsgAudioCannotOpen = "cannot open the file";
inline constexpr const char* kMsgAudioEmptyFile = "the file is empty";
inline constexpr const char* kMsgAudioUnreadable = "not a readable audio file";
inline constexpr const char* kMsgAudioCorrupt = "the audio data is corrupt";
inline constexpr const char* kMsgAudioNoSamples = "the audio holds no samples";
inline constexpr const char* kMsgAudioNotFinite =
    "the audio holds samples that are not finite numbers (NaN or infinity)";

// Audio in any container and coding that the installed libsndfile decodes (WAV, FLAC, Ogg
// Vorbis, Opus, ...), read in blocks and turned into one channel. Move-only; closes itself.
class AudioReader {
 public:
  AudioReader();
  ~AudioReader();
  AudioReader(AudioReader&&) noexcept;
  AudioReader& operator=(AudioReader&&) noexcept;

  // Each returns an empty text on success, otherwise the message for the user.
  std::string openFile(const std::string& path);
  // bytes must stay alive and unchanged while the reader is open.
  std::string openMemory(std::span<const std::uint8_t> bytes);

  int sampleRate() const;
  int channels() const;
  // The length the file declares, in samples per channel; it may be more than it holds.
  std::int64_t declaredLength() const;

  // Reads up to out.size() samples: channel 0 the mean of all channels, channel n >= 1 that
  // channel alone (1 <= n <= channels()). Returns how many, 0 at the end; on a decoding failure
  // returns 0 and error() says why. Samples are in full scale (1.0 = the largest integer value).
  std::size_t read(int channel, std::span<float> out);
  const std::string& error() const { return error_; }

  struct Source;  // where the bytes come from; defined with the reader

 private:
  struct Handle;
  std::string openSource(std::unique_ptr<Source> source);

  std::unique_ptr<Source> source_;
  std::unique_ptr<Handle> handle_;
  std::vector<float> interleaved_;
  std::string error_;
};

}  // namespace tessaline::audio
