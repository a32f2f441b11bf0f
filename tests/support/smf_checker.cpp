/*
 * Walks a file chunk by chunk: checkSmf checks the header and each chunk's bounds, then hands the
 * chunk's data to checkTrack, which parses events through a Reader until End of Track. The first
 * problem found is returned as text and ends the check. Reader reports running out of bytes as an
 * empty optional, so parsing cannot leave the chunk.
 */
#include "tests/support/smf_checker.h"

#include <optional>

namespace tessaline::testing {
namespace {

class Reader {
 public:
  Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool atEnd() const { return at_ >= bytes_.size(); }
  std::size_t position() const { return at_; }
  std::optional<std::uint8_t> byte() {
    if (atEnd())
      return std::nullopt;
    return bytes_[at_++];
  }
  // Gathers seven bits per byte, highest first, up to a byte without the top bit: 0x81 0x48 gives
  // 1 * 128 + 72 = 200.
  std::optional<std::uint32_t> variableLength() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const auto b = byte();
      if (!b)
        return std::nullopt;
      value = (value << 7) | (*b & 0x7F);
      if ((*b & 0x80) == 0)
        return value;
    }
    return std::nullopt;  // more than four bytes
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// The caller must have checked that four bytes are there.
std::uint32_t bigEndian32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

int dataBytesOf(std::uint8_t status) {
  const int kind = status & 0xF0;
  // Program change (0xCn) and channel pressure (0xDn) carry one data byte.
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

std::string checkTrack(std::span<const std::uint8_t> track, bool channelTrack) {
  Reader in(track);
  std::uint8_t runningStatus = 0;
  // The loop has no exit condition: a track that runs out without End of Track fails at the next
  // delta-time.
  for (int event = 0;; ++event) {
    if (!in.variableLength())
      return "bad delta-time at " + std::to_string(in.position());
    const auto first = in.byte();
    if (!first)
      return "event missing after delta-time";
    if (*first == 0xFF) {
      const auto type = in.byte();
      const auto length = in.variableLength();
      if (!type || !length)
        return "truncated meta event";
      for (std::uint32_t i = 0; i < *length; ++i) {
        if (!in.byte())
          return "truncated meta event data";
      }
      if (*type == 0x2F) {
        return in.atEnd() ? "" : "bytes after End of Track";
      }
      // Running status does not survive a meta event, so the next event must bring its own status
      // byte.
      runningStatus = 0;
      continue;
    }
    if (*first == 0xF0 || *first == 0xF7) {
      const auto length = in.variableLength();
      if (!length)
        return "truncated system exclusive";
      for (std::uint32_t i = 0; i < *length; ++i) {
        if (!in.byte())
          return "truncated system exclusive data";
      }
      runningStatus = 0;
      continue;
    }
    std::uint8_t status = *first;
    int dataLeft = 0;
    if (status & 0x80) {
      runningStatus = status;
      dataLeft = dataBytesOf(status);
    } else {
      if (runningStatus == 0)
        return "data byte without status";
      // event counts from 0 and includes meta events, so the block spans the fifth to the
      // thirty-sixth event.
      if (!channelTrack || event < 4 || event > 35) {
        return "running status outside the setup block at event " + std::to_string(event);
      }
      status = runningStatus;
      // The byte already read was the first data byte, so one fewer is left: none for 0xCn, one
      // for 0x9n.
      dataLeft = dataBytesOf(status) - 1;
    }
    for (int i = 0; i < dataLeft; ++i) {
      const auto data = in.byte();
      if (!data || (*data & 0x80))
        return "bad data byte in event " + std::to_string(event);
    }
  }
}

}  // namespace

std::string checkSmf(std::span<const std::uint8_t> file, int expectedTracks) {
  static constexpr std::uint8_t kHeader[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  if (file.size() < 14)
    return "shorter than a header";
  for (std::size_t i = 0; i < sizeof kHeader; ++i) {
    if (file[i] != kHeader[i])
      return "bad header";
  }
  const int tracks = file[10] << 8 | file[11];
  if (tracks != expectedTracks)
    return "track count " + std::to_string(tracks);
  if (file[12] & 0x80)
    return "division has its SMPTE bit set";
  std::size_t at = 14;
  for (int t = 0; t < tracks; ++t) {
    if (at + 8 > file.size())
      return "track " + std::to_string(t) + " missing";
    if (file[at] != 'M' || file[at + 1] != 'T' || file[at + 2] != 'r' || file[at + 3] != 'k') {
      return "bad track chunk type";
    }
    const std::uint32_t length = bigEndian32(file, at + 4);
    // Subtracting avoids a sum that could wrap with a huge length; the check above ensures that
    // the size is at least at + 8.
    if (length > file.size() - at - 8)
      return "track length beyond the file";
    // The last track does not count as a channel track, so running status is refused throughout
    // it.
    const std::string problem = checkTrack(file.subspan(at + 8, length), t < tracks - 1);
    if (!problem.empty())
      return "track " + std::to_string(t) + ": " + problem;
    at += 8 + length;
  }
  return at == file.size() ? "" : "bytes after the last track";
}

}  // namespace tessaline::testing
