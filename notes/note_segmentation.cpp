#include "notes/note_segmentation.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "notes/level_curve.h"

namespace tessaline {
namespace {

static_assert(kFrameTablePadding >= (kNoteTailFrames - 1) * kFrameBytes,
              "the tail of a note ending at the last frame must land in the padding");

constexpr int kNoLow = 1000;  // low of a segment with no note yet: above every note

void setNoteStart(NoteStartMatrix& matrix, int row, int column, int note) {
  matrix[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] =
      static_cast<std::int8_t>(note);
}

// Whole MIDI note of a frame: thirdsFromFrequency / 3.0 truncated toward zero (4400 gives 69).
// Dividing the truncated thirds gives the same number, as no multiple of 3 lies between a
// value and its truncation; so the pitch matrix's logarithm serves here too.
int noteOf(std::int32_t wholePitch) {
  return wholePitch / 3;
}

// The scan of one conversion. lastLow/lastHigh carry over from run to run and from voice to
// voice; they start at 0, so a split at the very first sounding frame writes note 0 (none).
class Segmenter {
 public:
  Segmenter(FrameTable table, const PitchMatrix& pitches, int channels, int spare,
            MidiDevice device, std::int32_t maxAmplitude, NoteStartMatrix& noteStarts,
            OccupancyMatrix& occupancy)
      : table_(table),
        pitches_(pitches),
        channels_(channels),
        spare_(spare),
        splitRange_(profileOf(device).splitRange),
        noteCeiling_(profileOf(device).noteCeiling),
        quietestSounding_(quietestSoundingAmplitude(maxAmplitude, device)),
        noteStarts_(noteStarts),
        occupancy_(occupancy) {}

  void scanVoice(int h) {
    int low = kNoLow;
    int high = 0;  // 0, not a very low value: notes of 0 and below do not raise it in a new run
    int start = 0;
    bool sounding = false;
    for (int u = 0; u < table_.frameCount; ++u) {
      const PartialEntry entry = slot(u, h);
      if (sounds(entry)) {
        const int n = noteOf(pitches_[static_cast<std::size_t>(u)][static_cast<std::size_t>(h)]);
        low = std::min(low, n);
        high = std::max(high, n);
        if (high - low >= splitRange_) {
          // The segment ends before this frame, numbered from the range it had then.
          const int note = noteNumber(lastLow_, lastHigh_);
          low = n;
          high = n;
          close(h, start, u, note);
          start = u;
        }
        lastLow_ = low;
        lastHigh_ = high;
        sounding = true;
      } else if (sounding) {
        if (high != 0)
          close(h, start, u, noteNumber(low, high));
        start = u + 1;
        low = kNoLow;
        high = 0;
        sounding = false;
      }
    }
    // The last open segment stays in the voice's own channel.
    if (high != 0)
      setNoteStart(noteStarts_, start, h, noteNumber(low, high));
  }

 private:
  PartialEntry& slot(int frame, int column) {
    return table_.frames[frame].slots[static_cast<std::size_t>(column)];
  }

  // A frame sounds when it has a frequency and a level above 0.
  bool sounds(const PartialEntry& entry) const {
    return entry.frequency > 0 && entry.amplitude >= quietestSounding_;
  }

  // The middle of the range a..b, rounded half up for notes of 0 and above; no lower bound.
  int noteNumber(int a, int b) const { return std::min((a + b + 1) / 2, noteCeiling_); }

  // Frames start .. end-1 of voice h form a note; end is the frame that closed it.
  void close(int h, int start, int end, int note) {
    setNoteStart(noteStarts_, start, place(h, start, end), note);
  }

  // The channel that takes the note, after moving it there.
  int place(int h, int start, int end) {
    if (spare_ == 0)
      return h;
    for (int v = 0; v < channels_; ++v) {
      if (freeOver(v, start, end + kNoteTailFrames - 1)) {
        move(h, v, start, end);
        return v;
      }
    }
    return h;
  }

  bool freeOver(int column, int first, int last) const {
    return occupancy_.freeOver(column, static_cast<std::size_t>(first),
                               static_cast<std::size_t>(last));
  }

  void move(int h, int v, int start, int end) {
    for (int f = start; f < end; ++f) {
      occupancy_.free(static_cast<std::size_t>(f), h);
      occupancy_.take(static_cast<std::size_t>(f), v);
      std::swap(slot(f, h), slot(f, v));
    }
    // Channel h stays taken over the note's first frames: the tail of what it played before.
    for (int f = start; f < start + kNoteTailFrames; ++f)
      occupancy_.take(static_cast<std::size_t>(f), h);
    for (int f = end; f < end + kNoteTailFrames; ++f) {
      occupancy_.take(static_cast<std::size_t>(f), v);
      slot(f, v) = PartialEntry{0, 0};
    }
  }

  FrameTable table_;
  const PitchMatrix& pitches_;  // in step with slot h at the frames its scan has not reached
  int channels_;
  int spare_;
  int splitRange_;
  int noteCeiling_;
  std::int32_t quietestSounding_;  // amplitudes from here up have a level above 0
  NoteStartMatrix& noteStarts_;
  OccupancyMatrix& occupancy_;
  int lastLow_ = 0;
  int lastHigh_ = 0;
};

}  // namespace

bool OccupancyMatrix::freeOver(int channel, std::size_t first, std::size_t last) const {
  // Eight rows at a time: a note spans dozens of rows, and this runs for every channel it tries.
  constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
  const std::uint64_t mask = kEveryByte << channel;
  std::size_t row = first;
  for (; row + 8 <= last + 1; row += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, rows_.data() + row, sizeof eight);
    if ((eight & mask) != 0)
      return false;
  }
  for (; row <= last; ++row) {
    if (taken(row, channel))
      return false;
  }
  return true;
}

void segmentNotes(FrameTable table, const PitchMatrix& pitches, int voices, int channels,
                  MidiDevice device, std::int32_t maxAmplitude, NoteStartMatrix& noteStarts,
                  OccupancyMatrix& occupancy) {
  noteStarts.reset(static_cast<std::size_t>(table.frameCount));
  // Every frame of the table is taken in the voices' channels; the tail rows past it are free.
  occupancy.reset(occupancyRowsFor(table.frameCount), static_cast<std::size_t>(table.frameCount),
                  static_cast<std::uint8_t>((1u << voices) - 1));
  Segmenter segmenter(table, pitches, channels, channels - voices, device, maxAmplitude, noteStarts,
                      occupancy);
  for (int h = 0; h < voices; ++h)
    segmenter.scanVoice(h);
}

}  // namespace tessaline
