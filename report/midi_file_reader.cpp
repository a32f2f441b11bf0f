/*
 * Decodes a whole Standard MIDI File into one list of channel messages ordered by tick.
 * readMidiFile walks the header and the track chunks with one cursor; readTrack decodes each
 * track's bytes with a cursor of its own and appends to the shared contents. Every track is merged
 * into the earlier ones before the next is read. On an error the text comes back with default
 * contents, so no partly read events get out.
 */
#include "report/midi_file_reader.h"

#include <algorithm>
#include <optional>

namespace tessaline {
namespace {

// Keeps position_ at or below the size, so that remaining() cannot wrap below zero. Reads that run
// short give nothing or false instead of moving past the end; take() alone leaves that check to
// its caller.
class ByteCursor {
 public:
  explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool atEnd() const { return position_ >= bytes_.size(); }
  std::size_t remaining() const { return bytes_.size() - position_; }

  std::optional<std::uint8_t> byte() {
    if (atEnd())
      return std::nullopt;
    return bytes_[position_++];
  }
  std::optional<std::uint8_t> peek() const {
    if (atEnd())
      return std::nullopt;
    return bytes_[position_];
  }
  // Takes all count bytes or none: on a shortage the position stays where it was.
  std::optional<std::uint32_t> bigEndian(int count) {
    if (remaining() < static_cast<std::size_t>(count))
      return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
      value = (value << 8) | bytes_[position_++];
    return value;
  }
  // A variable-length quantity of at most four bytes.
  std::optional<std::uint32_t> variableLength() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const auto next = byte();
      if (!next)
        return std::nullopt;
      value = (value << 7) | (*next & 0x7Fu);
      if ((*next & 0x80u) == 0)
        return value;
    }
    // The fourth byte still announced another one. The largest value that fits is 0x0FFFFFFF.
    return std::nullopt;
  }
  bool skip(std::size_t count) {
    if (remaining() < count)
      return false;
    position_ += count;
    return true;
  }
  // The caller must have compared count with remaining() first, as subspan does not check it.
  std::span<const std::uint8_t> take(std::size_t count) {
    const auto part = bytes_.subspan(position_, count);
    position_ += count;
    return part;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

bool tagIs(std::span<const std::uint8_t> bytes, const char* tag) {
  return bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, tag);
}

// Data bytes that follow a channel status: two, or one for program change and channel pressure.
int dataBytesOf(std::uint8_t status) {
  const int kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Returns an empty text on success, which needs an End of Track event on the track's very last
// byte. Events appended before an error stay in contents, so the caller must discard them.
std::string readTrack(std::span<const std::uint8_t> track, bool& tempoSeen,
                      MidiFileContents& contents) {
  ByteCursor cursor(track);
  std::int64_t tick = 0;
  std::uint8_t runningStatus = 0;
  while (!cursor.atEnd()) {
    const auto delta = cursor.variableLength();
    if (!delta)
      return "a delta-time is cut short or longer than four bytes";
    tick += *delta;
    // Only a look: under running status this byte is already the first data byte and must still be
    // there for the loop below.
    const auto first = cursor.peek();
    if (!first)
      return "a track ends after a delta-time";
    std::uint8_t status = runningStatus;
    if (*first & 0x80u) {
      status = *cursor.byte();
    } else if (status == 0) {
      return "a data byte without a status";
    }
    if (status == 0xFF) {
      const auto type = cursor.byte();
      const auto length = cursor.variableLength();
      // The length is compared with what remains before take() relies on it.
      if (!type || !length || cursor.remaining() < *length)
        return "a meta event is cut short";
      const auto data = cursor.take(*length);
      if (*type == 0x51 && data.size() == 3 && !tempoSeen) {
        // Microseconds in three bytes, high one first: 0F 42 40 gives 1000000, one second per
        // quarter note.
        contents.microsecondsPerQuarter = (data[0] << 16) | (data[1] << 8) | data[2];
        tempoSeen = true;
      }
      if (*type == 0x2F)
        return cursor.atEnd() ? "" : "bytes follow End of Track";
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      const auto length = cursor.variableLength();
      if (!length || !cursor.skip(*length))
        return "a System Exclusive message is cut short";
      // Running status ends here, so a data byte straight after this message is refused.
      runningStatus = 0;
      continue;
    }
    if (status >= 0xF0)
      return "a system message that a file cannot hold";
    MidiChannelEvent event;
    event.tick = tick;
    event.status = status;
    const int count = dataBytesOf(status);
    for (int i = 0; i < count; ++i) {
      const auto data = cursor.byte();
      if (!data || (*data & 0x80u))
        return "a channel message is cut short";
      (i == 0 ? event.data1 : event.data2) = *data;
    }
    // Stored only for channel messages: 90 3C 40 followed by 00 3E 40 gives a second Note On, for
    // note 0x3E.
    runningStatus = status;
    contents.events.push_back(event);
  }
  return "a track without End of Track";
}

}  // namespace

MidiReadResult readMidiFile(std::span<const std::uint8_t> bytes) {
  MidiReadResult result;
  ByteCursor cursor(bytes);
  // tagIs only compares; the skip is what moves the cursor past the tag.
  if (!tagIs(bytes, "MThd") || !cursor.skip(4))
    return {"not a Standard MIDI File", {}};
  const auto headerLength = cursor.bigEndian(4);
  // With at least six bytes there, the three two-byte reads below cannot come back empty.
  if (!headerLength || *headerLength < 6 || cursor.remaining() < *headerLength)
    return {"the header is cut short", {}};
  const std::uint32_t format = *cursor.bigEndian(2);
  const std::uint32_t tracks = *cursor.bigEndian(2);
  const std::uint32_t division = *cursor.bigEndian(2);
  cursor.skip(*headerLength - 6);
  if (format > 1)
    return {"a MIDI file of format 2", {}};
  if (division & 0x8000u || division == 0)
    return {"a MIDI file without ticks per quarter note", {}};
  result.contents.division = static_cast<int>(division);

  // Lives outside the loop so that the first Set Tempo in file order holds for all tracks.
  bool tempoSeen = false;
  for (std::uint32_t t = 0; t < tracks; ++t) {
    // The bytes consumed so far, which is where the next chunk must start.
    const std::size_t offset = bytes.size() - cursor.remaining();
    if (!tagIs(bytes.subspan(offset), "MTrk") || !cursor.skip(4))
      return {"track " + std::to_string(t + 1) + " is missing", {}};
    const auto length = cursor.bigEndian(4);
    if (!length || cursor.remaining() < *length)
      return {"track " + std::to_string(t + 1) + " is cut short", {}};
    const std::size_t before = result.contents.events.size();
    if (auto error = readTrack(cursor.take(*length), tempoSeen, result.contents); !error.empty())
      return {"track " + std::to_string(t + 1) + ": " + error, {}};
    // Tracks follow one another in the file; merge each into the tick order of those before it.
    auto& events = result.contents.events;
    // Both halves are already sorted, since delta-times never go backwards, and the merge is
    // stable: ticks 0, 96 merged with 0, 48 give 0, 0, 48, 96, the earlier track's 0 first.
    std::inplace_merge(
        events.begin(), events.begin() + static_cast<std::ptrdiff_t>(before), events.end(),
        [](const MidiChannelEvent& a, const MidiChannelEvent& b) { return a.tick < b.tick; });
  }
  return result;
}

}  // namespace tessaline
