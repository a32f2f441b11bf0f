/*
 * Decodes audio through libsndfile's virtual I/O and hands it out as one channel of floats.
 * Opening wraps a file or a block of memory in a Source, whose address libsndfile passes back to
 * the callbacks as user data; they share its position. Once an open has succeeded, read takes
 * interleaved blocks from the decoder and picks or averages the channels. Without a handle the
 * getters and read return 0.
 */
#include "analyser/audio_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include "platform/input_file.h"

namespace tessaline::audio {

// Where libsndfile's bytes come from: a file or a block of memory, with a position.
struct AudioReader::Source {
  virtual ~Source() = default;
  virtual std::int64_t length() const = 0;
  virtual std::int64_t readAt(std::int64_t position, void* destination, std::int64_t count) = 0;
  std::int64_t position = 0;
};

namespace {

struct MemorySource final : AudioReader::Source {
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes(bytes) {}
  std::int64_t length() const override { return static_cast<std::int64_t>(bytes.size()); }
  std::int64_t readAt(std::int64_t at, void* destination, std::int64_t count) override {
    // A seek may leave the position past the end; reading there gives 0 bytes, as at the end.
    if (at < 0 || at >= length())
      return 0;
    const std::int64_t n = std::min(count, length() - at);
    std::memcpy(destination, bytes.data() + at, static_cast<std::size_t>(n));
    return n;
  }
  std::span<const std::uint8_t> bytes;
};

// Keeps its own record of where the file stands, so that reads following one another need no seek.
struct FileSource final : AudioReader::Source {
  std::int64_t length() const override { return size; }
  std::int64_t readAt(std::int64_t at, void* destination, std::int64_t count) override {
    if (at < 0 || at >= size)
      return 0;
    if (at != filePosition) {
      if (!file.seek(at))
        return 0;
      filePosition = at;
    }
    // The count is capped at the size found on opening, so bytes appended to the file later are
    // not read.
    const std::int64_t got = file.read(destination, std::min(count, size - at));
    filePosition += got;
    return got;
  }
  platform::InputFile file;
  std::int64_t size = 0;
  std::int64_t filePosition = 0;
};

sf_count_t sourceLength(void* user) {
  return static_cast<AudioReader::Source*>(user)->length();
}

sf_count_t sourceSeek(sf_count_t offset, int whence, void* user) {
  auto* source = static_cast<AudioReader::Source*>(user);
  std::int64_t base = 0;
  if (whence == SEEK_CUR)
    base = source->position;
  else if (whence == SEEK_END)
    base = source->length();
  // Only a positive offset can overflow: the base is never negative, because a target below 0 is
  // refused further down.
  if (offset > 0 && base > INT64_MAX - offset)
    return -1;
  const std::int64_t target = base + offset;
  if (target < 0)
    return -1;
  // Stored only after both checks, so a refused seek leaves the position where it was.
  source->position = target;
  return target;
}

sf_count_t sourceRead(void* destination, sf_count_t count, void* user) {
  auto* source = static_cast<AudioReader::Source*>(user);
  if (count <= 0)
    return 0;
  const std::int64_t got = source->readAt(source->position, destination, count);
  source->position += got;
  return got;
}

sf_count_t sourceWrite(const void*, sf_count_t, void*) {
  return 0;  // read only
}

sf_count_t sourceTell(void* user) {
  return static_cast<AudioReader::Source*>(user)->position;
}

}  // namespace

struct AudioReader::Handle {
  SNDFILE* file = nullptr;
  SF_INFO info{};
  // The callbacks must stand in the order of SF_VIRTUAL_IO's members: length, seek, read, write,
  // tell.
  SF_VIRTUAL_IO io{sourceLength, sourceSeek, sourceRead, sourceWrite, sourceTell};
  ~Handle() {
    if (file != nullptr)
      sf_close(file);
  }
};

// These are defaulted here because deleting through the unique_ptr members needs Source and Handle
// to be complete types.
AudioReader::AudioReader() = default;
AudioReader::~AudioReader() = default;
AudioReader::AudioReader(AudioReader&&) noexcept = default;
AudioReader& AudioReader::operator=(AudioReader&&) noexcept = default;

std::string AudioReader::openFile(const std::string& path) {
  auto source = std::make_unique<FileSource>();
  switch (source->file.open(path)) {
    case platform::OpenStatus::notFound:
      return kMsgAudioNotFound;
    case platform::OpenStatus::failed:
      return kMsgAudioCannotOpen;
    case platform::OpenStatus::opened:
      break;
  }
  const auto size = source->file.size();
  if (!size)
    return kMsgAudioCannotOpen;
  source->size = *size;
  return openSource(std::move(source));
}

std::string AudioReader::openMemory(std::span<const std::uint8_t> bytes) {
  return openSource(std::make_unique<MemorySource>(bytes));
}

std::string AudioReader::openSource(std::unique_ptr<Source> source) {
  // The old handle still points to the old source, so it is closed before that source is replaced.
  handle_.reset();
  source_ = std::move(source);
  error_.clear();
  if (source_->length() == 0)
    return kMsgAudioEmptyFile;
  auto handle = std::make_unique<Handle>();
  // libsndfile keeps the source's address; the source lives on the heap, so moving its unique_ptr
  // does not change it.
  handle->file = sf_open_virtual(&handle->io, SFM_READ, &handle->info, source_.get());
  // No handle exists after a failed open, so the reason is asked for with a null one.
  if (handle->file == nullptr)
    return std::string(kMsgAudioUnreadable) + " (" + sf_strerror(nullptr) + ")";
  if (handle->info.channels < 1)
    return std::string(kMsgAudioUnreadable) + " (no channels)";
  // Set only once every check has passed; until then the reader counts as not open.
  handle_ = std::move(handle);
  return {};
}

int AudioReader::sampleRate() const {
  return handle_ ? handle_->info.samplerate : 0;
}

int AudioReader::channels() const {
  return handle_ ? handle_->info.channels : 0;
}

std::int64_t AudioReader::declaredLength() const {
  return handle_ ? handle_->info.frames : 0;
}

std::size_t AudioReader::read(int channel, std::span<float> out) {
  if (!handle_ || out.empty() || channel < 0 || channel > channels())
    return 0;
  const auto width = static_cast<std::size_t>(channels());
  interleaved_.resize(out.size() * width);
  const sf_count_t got =
      sf_readf_float(handle_->file, interleaved_.data(), static_cast<sf_count_t>(out.size()));
  // Zero frames can mean the end or a failure; only the decoder's error state tells them apart.
  if (got <= 0) {
    if (sf_error(handle_->file) != SF_ERR_NO_ERROR)
      error_ = std::string(kMsgAudioCorrupt) + " (" + sf_strerror(handle_->file) + ")";
    return 0;
  }
  const auto frames = static_cast<std::size_t>(got);
  for (std::size_t i = 0; i < frames; ++i) {
    // With 2 channels, frame 3 starts at element 6, and channel 2 of it is element 7.
    const float* frame = interleaved_.data() + i * width;
    if (channel > 0) {
      out[i] = frame[channel - 1];
      continue;
    }
    // Summed in double and divided by the channel count, so the mean of full-scale channels stays
    // within full scale: 0.5 and -0.1 give 0.2.
    double sum = 0.0;
    for (std::size_t c = 0; c < width; ++c)
      sum += frame[c];
    out[i] = static_cast<float>(sum / static_cast<double>(width));
  }
  return frames;
}

}  // namespace tessaline::audio
