/*
 * Merges the tracks of a Standard MIDI File into one run of channel messages, holding at most one
 * decoded message per track. The constructor checks the header, cuts the file into one span per
 * track and decodes each track's first message. next() hands out the pending message with the
 * smallest tick and decodes that track's following one in its place. Malformed input records an
 * error and drops the tracks, so the stream just looks ended; error() tells the two cases apart.
 * The spans point into the caller's bytes, which must outlive the stream.
 */
#include "report/midi_event_stream.h"

#include <algorithm>

namespace tessaline {
namespace {

// Checks no bounds: the caller must know that count bytes exist at the position, and count may be
// at most 4.
std::uint32_t bigEndian(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i)
    value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

bool tagAt(std::span<const std::uint8_t> bytes, std::size_t at, const char* tag) {
  return bytes.size() >= at + 4 &&
         std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + 4), tag);
}

// A variable-length quantity of at most four bytes at position, which moves past it.
std::optional<std::uint32_t> variableLength(std::span<const std::uint8_t> bytes,
                                            std::size_t& position) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (position >= bytes.size())
      return std::nullopt;
    const std::uint8_t next = bytes[position++];
    // Each byte adds seven bits, high ones first: 83 60 gives 3 * 128 + 96 = 480.
    value = (value << 7) | (next & 0x7Fu);
    if ((next & 0x80u) == 0)
      return value;
  }
  return std::nullopt;
}

}  // namespace

MidiEventStream::MidiEventStream(std::span<const std::uint8_t> file) {
  if (!tagAt(file, 0, "MThd") || file.size() < 8) {
    error_ = "not a Standard MIDI File";
    return;
  }
  const std::uint32_t headerLength = bigEndian(file, 4, 4);
  // The size is at least 8 here, so the subtraction cannot wrap; six header bytes cover the three
  // fields read below.
  if (headerLength < 6 || file.size() - 8 < headerLength) {
    error_ = "the header is cut short";
    return;
  }
  const std::uint32_t format = bigEndian(file, 8, 2);
  const std::uint32_t trackCount = bigEndian(file, 10, 2);
  const std::uint32_t division = bigEndian(file, 12, 2);
  if (format > 1) {
    error_ = "a MIDI file of format 2";
    return;
  }
  if ((division & 0x8000u) != 0 || division == 0) {
    error_ = "a MIDI file without ticks per quarter note";
    return;
  }
  division_ = static_cast<int>(division);
  // The declared length counts, not the usual 6, so a longer header is stepped over.
  std::size_t at = 8 + headerLength;
  for (std::uint32_t t = 0; t < trackCount; ++t) {
    if (!tagAt(file, at, "MTrk") || file.size() - at < 8) {
      fail(t, "is missing");
      return;
    }
    const std::uint32_t length = bigEndian(file, at + 4, 4);
    if (file.size() - at - 8 < length) {
      fail(t, "is cut short");
      return;
    }
    Track track;
    track.bytes = file.subspan(at + 8, length);
    tracks_.push_back(track);
    at += 8 + length;
  }
  // Decoding starts only once the vector is complete, because advance() finds a track's index from
  // its address in it.
  for (std::size_t t = 0; t < tracks_.size(); ++t) {
    if (!advance(tracks_[t]))
      return;
  }
}

// Keeps the first error only. Texts starting with "is " read on from the track number ("track 2 is
// missing"), others follow a colon. Clearing the tracks invalidates every Track reference, so
// callers must return at once.
void MidiEventStream::fail(std::size_t track, const std::string& what) {
  if (error_.empty())
    error_ = "track " + std::to_string(track + 1) + (what.starts_with("is ") ? " " : ": ") + what;
  tracks_.clear();
}

bool MidiEventStream::advance(Track& track) {
  const auto index = static_cast<std::size_t>(&track - tracks_.data());
  const auto bytes = track.bytes;
  std::size_t& at = track.position;
  track.pending.reset();
  while (!track.ended) {
    if (at >= bytes.size()) {
      fail(index, "a track without End of Track");
      return false;
    }
    const auto delta = variableLength(bytes, at);
    if (!delta) {
      fail(index, "a delta-time is cut short or longer than four bytes");
      return false;
    }
    track.tick += *delta;
    if (at >= bytes.size()) {
      fail(index, "a track ends after a delta-time");
      return false;
    }
    std::uint8_t status = track.runningStatus;
    // Without a status byte the position stays put, and the byte is read below as the first data
    // byte under the running status.
    if (bytes[at] & 0x80u) {
      status = bytes[at++];
    } else if (status == 0) {
      fail(index, "a data byte without a status");
      return false;
    }
    if (status == 0xFF) {
      if (at >= bytes.size()) {
        fail(index, "a meta event is cut short");
        return false;
      }
      const std::uint8_t type = bytes[at++];
      const auto length = variableLength(bytes, at);
      if (!length || bytes.size() - at < *length) {
        fail(index, "a meta event is cut short");
        return false;
      }
      // Later tempo changes are ignored, in this track or another.
      if (type == 0x51 && *length == 3 && !tempoSeen_) {
        tempo_ = bigEndian(bytes, at, 3);
        tempoSeen_ = true;
      }
      at += *length;
      if (type == 0x2F) {
        if (at != bytes.size()) {
          fail(index, "bytes follow End of Track");
          return false;
        }
        track.ended = true;
      }
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      const auto length = variableLength(bytes, at);
      if (!length || bytes.size() - at < *length) {
        fail(index, "a System Exclusive message is cut short");
        return false;
      }
      at += *length;
      // A System Exclusive message cancels running status, so the next event needs its own status
      // byte; a meta event leaves it as it was.
      track.runningStatus = 0;
      continue;
    }
    if (status >= 0xF0) {
      fail(index, "a system message that a file cannot hold");
      return false;
    }
    MidiChannelEvent event;
    event.tick = track.tick;
    event.status = status;
    const int kind = status & 0xF0;
    const int count = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    for (int i = 0; i < count; ++i) {
      if (at >= bytes.size() || (bytes[at] & 0x80u)) {
        fail(index, "a channel message is cut short");
        return false;
      }
      (i == 0 ? event.data1 : event.data2) = bytes[at++];
    }
    track.runningStatus = status;
    track.pending = event;
    return true;
  }
  // Reached at End of Track: this is success, with pending left empty so that next() passes the
  // track over.
  return true;
}

std::optional<MidiChannelEvent> MidiEventStream::next() {
  Track* earliest = nullptr;
  for (Track& track : tracks_) {
    // The strict comparison lets the earlier track win a tie: with tracks 1 and 2 both at tick 96,
    // track 1 goes first.
    if (track.pending && (earliest == nullptr || track.pending->tick < earliest->pending->tick))
      earliest = &track;
  }
  if (earliest == nullptr)
    return std::nullopt;
  // Copied out because advance() overwrites pending, and on an error destroys the track itself.
  const MidiChannelEvent event = *earliest->pending;
  if (!advance(*earliest))
    return std::nullopt;
  return event;
}

MidiFileTiming readMidiTiming(std::span<const std::uint8_t> file) {
  MidiEventStream stream(file);
  // Errors and the tempo come to light only as the bytes are decoded, so the stream is drained
  // before they are asked for.
  while (stream.next()) {
  }
  return {stream.error(), stream.division(), stream.microsecondsPerQuarter()};
}

}  // namespace tessaline
