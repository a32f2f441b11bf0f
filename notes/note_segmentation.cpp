#include "notes/note_segmentation.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <utility>

#include "notes/level_curve.h"
#include "parallel/wait.h"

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

// The range of whole notes a voice has reached, carried from frame to frame.
struct NoteRange {
  int low = 0;
  int high = 0;
};

// Closing a note at frame u reads and changes rows up to its tail, u + kNoteTailFrames - 1. The
// scan of the next voice stays this many frames further behind the voice before it, so that the
// two cores seldom write the same cache line (64 occupancy rows share one).
constexpr std::int32_t kTrailingFrames = 256;
constexpr std::int32_t kReach = kNoteTailFrames - 1 + kTrailingFrames;
// A scan that has caught up with the voice before it waits until it is this much further ahead:
// watching it note by note would keep taking the cache line it writes its progress to.
constexpr std::int32_t kCatchUpFrames = 1024;
constexpr std::int32_t kAllSettled = INT32_MAX;
// The voices of one core take turns over this many frames at a time: the frames of one turn stay
// in the core's cache for every voice, where scanning the table voice after voice would read it
// from memory again for each.
constexpr std::int32_t kTurnFrames = 4096;

// What the scan of one voice tells the scan of the next, which may run beside it on the other
// core: the frame from which on it may still read or change anything (the start of its open
// note), and, once done, the note range the next voice carries on from.
class VoiceHandOff {
 public:
  std::int32_t settledBefore() const { return settled_.load(std::memory_order_acquire); }
  // After the changes to the frames before frame: they are visible with the new value. Told in
  // steps, as each telling takes the cache line back from a scan that watches it.
  void settle(std::int32_t frame) {
    if (frame - told_ < kSettleStep)
      return;
    told_ = frame;
    parallel::publish(settled_, frame);
  }
  void finish(NoteRange last) {
    last_ = last;
    parallel::publish(settled_, kAllSettled);
  }
  bool finished() const { return settledBefore() == kAllSettled; }
  // Once finished().
  NoteRange last() const { return last_; }

  // Waits until the frames up to frame are settled.
  void awaitBeyond(std::int64_t frame) const {
    parallel::awaitUntil(settled_, [frame](std::int32_t settled) { return settled > frame; });
  }

 private:
  static constexpr std::int32_t kSettleStep = 256;

  alignas(64) std::atomic<std::int32_t> settled_{0};
  std::int32_t told_ = 0;
  NoteRange last_;
};

// Where the scan of one voice stands, to go on from there.
struct VoiceScan {
  int voice = 0;
  int next = 0;  // the next frame to scan
  int low = kNoLow;
  int high = 0;  // 0, not a very low value: notes of 0 and below do not raise it in a new run
  int start = 0;
  bool sounding = false;
  bool hasSounded = false;  // the voice's own note range is in last
  NoteRange last;
  bool waitsForRange = false;  // stopped until the voice before is done and leaves its range
  bool done = false;
};

// The scan of one conversion. Each voice's scan carries the note range of its last sounding
// frame from frame to frame; a voice that has not sounded yet carries on from the voice before it
// (and the first voice from 0, so that a split at the very first sounding frame writes note 0,
// none). The scans go in turns, each voice behind the one before it, possibly on the other core:
// it reads and changes only frames that the one before it has settled.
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

  // Scans on from scan.next up to frame end, as far as the voice before has settled, and
  // finishes the voice after its last frame. Returns whether the scan got anywhere.
  bool advance(VoiceScan& scan, std::int32_t end, const VoiceHandOff& before, VoiceHandOff& own) {
    if (scan.done)
      return false;
    const int h = scan.voice;
    const std::int64_t settled = before.settledBefore();
    const auto stop =
        static_cast<int>(std::min<std::int64_t>({end, table_.frameCount, settled - kReach}));
    VoiceScan s = scan;  // in registers while the loop runs
    s.waitsForRange = false;
    int u = s.next;
    for (; u < stop; ++u) {
      const PartialEntry entry = slot(u, h);
      if (sounds(entry)) {
        const int n = noteOf(pitches_[static_cast<std::size_t>(u)][static_cast<std::size_t>(h)]);
        const int low = std::min(s.low, n);
        const int high = std::max(s.high, n);
        if (high - low >= splitRange_) {
          // The segment ends before this frame, numbered from the range it had then; a voice
          // that has not sounded yet waits here for the range of the voice before it.
          if (!s.hasSounded && !before.finished()) {
            s.waitsForRange = true;
            break;
          }
          const NoteRange closing = s.hasSounded ? s.last : before.last();
          close(h, s.start, u, noteNumber(closing.low, closing.high));
          s.low = n;
          s.high = n;
          s.start = u;
          own.settle(s.start);
        } else {
          s.low = low;
          s.high = high;
        }
        s.last = {s.low, s.high};
        s.hasSounded = true;
        s.sounding = true;
      } else if (s.sounding) {
        if (s.high != 0)
          close(h, s.start, u, noteNumber(s.low, s.high));
        s.start = u + 1;
        own.settle(s.start);
        s.low = kNoLow;
        s.high = 0;
        s.sounding = false;
      }
    }
    const bool moved = u != s.next;
    s.next = u;
    if (u == table_.frameCount && !s.hasSounded && !before.finished())
      s.waitsForRange = true;
    if (u == table_.frameCount && (s.hasSounded || before.finished())) {
      // The last open segment stays in the voice's own channel.
      if (s.high != 0)
        setNoteStart(noteStarts_, s.start, h, noteNumber(s.low, s.high));
      own.finish(s.hasSounded ? s.last : before.last());
      s.done = true;
    }
    scan = s;
    return moved || s.done;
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
};

}  // namespace

bool OccupancyMatrix::freeOver(int channel, std::size_t first, std::size_t last) const {
  // Eight rows at a time: a note spans dozens of rows, and this runs for every channel it tries.
  constexpr std::uint64_t kEveryByte = 0x0101010101010101u;
  const std::uint64_t mask = kEveryByte << channel;
  std::size_t row = first;
  for (; row + 8 <= last + 1; row += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, &rows_[row], sizeof eight);  // rows of one byte, one after the other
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
                  OccupancyMatrix& occupancy, parallel::HelperThread& helper) {
  noteStarts.reset(static_cast<std::size_t>(table.frameCount));
  // Every frame of the table is taken in the voices' channels; the tail rows past it are free.
  occupancy.reset(occupancyRowsFor(table.frameCount), static_cast<std::size_t>(table.frameCount),
                  static_cast<std::uint8_t>((1u << voices) - 1));
  Segmenter segmenter(table, pitches, channels, channels - voices, device, maxAmplitude, noteStarts,
                      occupancy);
  // handOffs[h] is what voice h - 1 hands on to voice h: nothing stands before the first voice.
  std::array<VoiceHandOff, kSlotsPerFrame + 1> handOffs;
  handOffs[0].finish(NoteRange{});
  // Voices first .. last-1 in turns on one core, the first of them leading each turn.
  const auto scanVoices = [&](int first, int last) {
    std::array<VoiceScan, kSlotsPerFrame> scans;
    for (int h = first; h < last; ++h)
      scans[static_cast<std::size_t>(h)].voice = h;
    for (;;) {
      const std::int32_t turnEnd = scans[static_cast<std::size_t>(first)].next + kTurnFrames;
      bool moved = false;
      bool done = true;
      for (int h = first; h < last; ++h) {
        const auto at = static_cast<std::size_t>(h);
        moved = segmenter.advance(scans[at], turnEnd, handOffs[at], handOffs[at + 1]) || moved;
        done = done && scans[at].done;
      }
      if (done)
        return;
      // Nothing moved: the first voice waits for the voice before it, on the other core, to settle
      // more frames, or to be done and leave its note range.
      if (!moved) {
        const VoiceScan& lead = scans[static_cast<std::size_t>(first)];
        handOffs[static_cast<std::size_t>(first)].awaitBeyond(
            lead.waitsForRange ? std::int64_t{kAllSettled} - 1
                               : lead.next + std::int64_t{kReach} + kCatchUpFrames);
      }
    }
  };

  // The caller takes the first half of the voices and the helper the rest, behind them: the
  // helper waits for the caller, never the other way, as the one core alone must run both.
  const int half = (voices + 1) / 2;
  helper.forkJoin([&] { scanVoices(half, voices); }, [&] { scanVoices(0, half); });
}

}  // namespace tessaline
