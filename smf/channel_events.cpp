#include "smf/channel_events.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "notes/level_curve.h"

namespace tessaline {
namespace {

// Status nibbles; the channel is the low nibble. A Note Off is sent as a Note On of velocity 0.
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kControlChange = 0xB0;
constexpr std::uint8_t kPitchBend = 0xE0;
constexpr std::uint8_t kExpression = 0x0B;  // controller 11
constexpr std::uint8_t kFullVelocity = 0x7F;
constexpr int kMaxLevel = 127;
constexpr int kMaxBend = kBendValues - 1;
// Frames ahead whose kept logarithm is asked for early.
constexpr std::int32_t kLogsAhead = 16;

// trunc(x) limited to [low, high]. Limiting before the conversion keeps values that no int can
// hold (and NaN, which goes to low) out of it; inside the range it equals truncating first.
int truncLimited(double x, int low, int high) {
  if (!(x > low))
    return low;
  if (x >= high)
    return high;
  return static_cast<int>(x);
}

// The note that sounds for a note start. A partial below about 8 Hz gives a negative number,
// whose low seven bits would be a high note at full level; note 0 is within bend range of it.
int playedNote(int noteStart) {
  return noteStart < 0 ? 0 : noteStart;
}

// Appends events, each with its own status byte and the ticks since the previous one. The events
// go through a cursor of the writer's own into room taken from the image ahead of them: byte
// stores through the image itself could alias anything, and would make the loop reload all it
// reads after every event.
class EventWriter {
 public:
  EventWriter(SmfImage& image, int channel, std::int64_t pendingTicks)
      : image_(image), channel_(static_cast<std::uint8_t>(channel)), pendingTicks_(pendingTicks) {}

  // Room for the events of one frame: a Note Off, a bend, an Expression and a Note On.
  void beginFrame() {
    if (static_cast<std::size_t>(end_ - cursor_) < kFrameRoom)
      takeRoom();
  }
  // Counts the events written into the image; the writer is done.
  void finish() { image_.added(static_cast<std::size_t>(cursor_ - start_)); }

  void noteOn(int note) { write(eventOf(kNoteOn, noteByte(note), kFullVelocity)); }
  void noteOff(int note) { write(eventOf(kNoteOn, noteByte(note), 0)); }
  void expression(int level) { write(eventOf(kControlChange, kExpression, level)); }
  // A bend, and an Expression when the level changed: a rising level is bent into place before it
  // gets louder, a falling one gets quieter first. The direction changes from frame to frame, so
  // it picks the order of the two without a branch: the second event, with a delta-time of 0,
  // is always written and counts only when the level changed.
  void bendAndLevel(int bend, int level, int lastLevel) {
    const std::uint32_t bendEvent = eventOf(kPitchBend, bend & 0x7F, bend >> 7);
    const std::uint32_t levelEvent = eventOf(kControlChange, kExpression, level);
    const bool falling = level < lastLevel;
    const std::uint32_t first = falling ? levelEvent : bendEvent;
    const std::uint32_t second = falling ? bendEvent : levelEvent;
    if constexpr (std::endian::native == std::endian::little) {
      // Between sounding frames the delta-time takes one byte: then both events, with the second
      // one's delta-time of 0, go out in one store of eight bytes.
      if (static_cast<std::uint64_t>(pendingTicks_) < 0x80) {
        const std::uint64_t bytes = static_cast<std::uint64_t>(pendingTicks_) |
                                    std::uint64_t{first} << 8 | std::uint64_t{second} << 40;
        std::memcpy(cursor_, &bytes, sizeof bytes);
        cursor_ += level != lastLevel ? 8 : 4;
        pendingTicks_ = 0;
        return;
      }
    }
    write(first);
    cursor_[0] = 0;
    put(second, cursor_ + 1);
    cursor_ += level != lastLevel ? 4 : 0;
  }
  void advance(std::int64_t ticks) { pendingTicks_ += ticks; }
  std::int64_t pendingTicks() const { return pendingTicks_; }

 private:
  static constexpr std::size_t kEventRoom = 4 + 3;  // the longest delta-time and the event
  static constexpr std::size_t kFrameRoom = 4 * kEventRoom;
  static constexpr std::size_t kRoom = std::size_t{1} << 14;

  // Note numbers reach 127 at most (the device's note ceiling); a note below 0 sounds as note 0.
  static int noteByte(int note) { return playedNote(note); }

  // An event's three bytes in one word, the status byte lowest.
  std::uint32_t eventOf(std::uint8_t status, int data1, int data2) const {
    return static_cast<std::uint32_t>(status | channel_) |
           static_cast<std::uint32_t>(data1 & 0xFF) << 8 |
           static_cast<std::uint32_t>(data2 & 0xFF) << 16;
  }
  static void put(std::uint32_t event, std::uint8_t* at) {
    at[0] = static_cast<std::uint8_t>(event);
    at[1] = static_cast<std::uint8_t>(event >> 8);
    at[2] = static_cast<std::uint8_t>(event >> 16);
  }

  void takeRoom() {
    finish();
    start_ = cursor_ = image_.space(kRoom);
    end_ = cursor_ + kRoom;
  }

  void write(std::uint32_t event) {
    if (pendingTicks_ > kMaxDeltaTime) {
      // Filler events first, straight into the image; then room again.
      finish();
      writeDeltaTime(image_, pendingTicks_);
      std::uint8_t bytes[3];
      put(event, bytes);
      image_.put(bytes);
      start_ = cursor_ = end_ = nullptr;
      takeRoom();
    } else {
      const std::size_t count = variableLength(static_cast<std::uint32_t>(pendingTicks_), cursor_);
      put(event, cursor_ + count);
      cursor_ += count + 3;
    }
    pendingTicks_ = 0;
  }

  SmfImage& image_;
  std::uint8_t channel_;
  std::int64_t pendingTicks_;
  std::uint8_t* start_ = nullptr;  // the first byte not yet counted into the image
  std::uint8_t* cursor_ = nullptr;
  std::uint8_t* end_ = nullptr;
};

// The logarithms a bend is measured against, computed once per reference frequency rather than
// in every frame (the same values, so the same bends).
class BendCurve {
 public:
  explicit BendCurve(double reference)
      : reference_(reference),
        lnLow_(std::log(reference / 4.0)),
        lnReference_(std::log(reference)),
        lnHigh_(std::log(reference * 4.0)),
        firstFieldNotBelow_(firstFieldNotBelow(reference)) {}

  double reference() const { return reference_; }

  int bendFor(double frequency) const {
    return frequency <= 0 ? 0 : bendForLog(frequency < reference_, std::log(frequency));
  }

  // The bend of a frequency field above 0 whose frequency's logarithm is e.
  int bendForField(std::int32_t field, double e) const {
    return bendForLog(field < firstFieldNotBelow_, e);
  }

 private:
  // The smallest frequency field whose frequency (field / 10.0) is not below reference: a field
  // compares with it as its frequency compares with reference, without a division every frame.
  static std::int64_t firstFieldNotBelow(double reference) {
    if (!(reference > 0))
      return 0;  // every field above 0 lies above
    if (reference > INT32_MAX / 10.0)
      return std::int64_t{INT32_MAX} + 1;  // every field lies below
    auto field = std::max<std::int64_t>(static_cast<std::int64_t>(reference * 10.0) - 2, 0);
    while (static_cast<double>(field) / 10.0 < reference)
      ++field;
    while (field > 0 && static_cast<double>(field - 1) / 10.0 >= reference)
      --field;
    return field;
  }

  // below: whether the frequency lies below the reference; e: its logarithm.
  int bendForLog(bool below, double e) const {
    // The bend range is two octaves (factor 4) either way. The upper half counts down from the
    // top, so upward bends land one unit below the symmetric value. Vibrato crosses the reference
    // from frame to frame: both halves share one expression, whose operands are selected.
    const double distance = below ? e - lnLow_ : lnHigh_ - e;
    const double span = below ? lnReference_ - lnLow_ : lnHigh_ - lnReference_;
    const int steps = truncLimited(distance / span * 8192.0 + 0.5, 0,
                                   below ? kBendCentre : kMaxBend - kBendCentre);
    return below ? steps : kMaxBend - steps;
  }

  double reference_;
  double lnLow_;
  double lnReference_;
  double lnHigh_;
  std::int64_t firstFieldNotBelow_;
};

// The bend curves of the notes a channel starts, each computed once: a channel starts the same
// few notes again and again.
class NoteCurves {
 public:
  const BendCurve& of(int note) {
    if (note < 0 || note >= kNotes) {  // not a MIDI note: not kept
      spare_.emplace(noteFrequency(note));
      return *spare_;
    }
    auto& curve = curves_[static_cast<std::size_t>(note)];
    if (!curve)
      curve.emplace(noteFrequency(note));
    return *curve;
  }

 private:
  static constexpr int kNotes = 128;
  std::array<std::optional<BendCurve>, kNotes> curves_;
  std::optional<BendCurve> spare_;
};

// A value as an unevaluated sum hi + lo of two doubles, about 106 bits of precision.
struct DoubleDouble {
  double hi;
  double lo;
};

// hi + lo = a * b exactly, from plain double operations (Dekker's product with Veltkamp's split).
DoubleDouble exactProduct(double a, double b) {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const auto split = [](double x) {
    const double t = kSplitter * x;
    const double hi = t - (t - x);
    return DoubleDouble{hi, x - hi};
  };
  const double product = a * b;
  // Near the top of the range the split overflows; no exact part is needed there.
  if (!std::isfinite(kSplitter * a) || !std::isfinite(kSplitter * b) || !std::isfinite(product))
    return {product, 0.0};
  const DoubleDouble x = split(a), y = split(b);
  return {product, ((x.hi * y.hi - product) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

DoubleDouble multiply(DoubleDouble a, DoubleDouble b) {
  DoubleDouble p = exactProduct(a.hi, b.hi);
  if (!std::isfinite(p.hi))
    return {p.hi, 0.0};  // an overflow stays one
  p.lo += a.hi * b.lo + a.lo * b.hi;
  const double sum = p.hi + p.lo;  // renormalise: |lo| at most half an ulp of hi
  const double carried = sum - p.hi;
  return {sum, (p.hi - (sum - carried)) + (p.lo - carried)};
}

// base^exponent rounded once to the nearest double, for the exponents of MIDI notes and beyond.
// Built from IEEE additions and multiplications only, so every system's build gives the same
// bits; a library pow may be an ulp off on one system and not on another (and the MIDI bytes
// must not depend on where the program was built).
double integerPower(double base, int exponent) {
  unsigned remaining =
      exponent < 0 ? 0u - static_cast<unsigned>(exponent) : static_cast<unsigned>(exponent);
  DoubleDouble result{1.0, 0.0};
  DoubleDouble square{base, 0.0};
  while (remaining != 0) {
    if ((remaining & 1u) != 0)
      result = multiply(result, square);
    remaining >>= 1;
    if (remaining != 0)
      square = multiply(square, square);
  }
  if (exponent >= 0)
    return result.hi + result.lo;
  if (std::isinf(result.hi))
    return 0.0;  // as pow: the reciprocal of an overflow underflows to 0
  // 1 / (hi + lo): a first quotient and one correction from its exact residual.
  const double quotient = 1.0 / result.hi;
  const DoubleDouble back = exactProduct(quotient, result.hi);
  const double residual = ((1.0 - back.hi) - back.lo) - quotient * result.lo;
  return quotient + residual / result.hi;
}

// 1/60 s in ticks.
double ticksPerFrameOf(const ChannelStreamContext& context) {
  return context.timeBase / 30.0 * context.tempo / 120.0;
}

}  // namespace

double noteFrequency(int note) {
  return integerPower(1.0594630943592953, note) * 8.175798915643707;
}

int bendFromFrequency(double frequency, double reference) {
  return BendCurve(reference).bendFor(frequency);
}

double referenceAfterChannel(const ChannelStreamContext& context, int channel) {
  // The reference changes only while a note waits, to that note's frequency; so the last note
  // start of the channel (the one at the highest frame) decides.
  const auto column = static_cast<std::size_t>(channel);
  const auto rows = std::min(context.noteStarts.rowCount(),
                             static_cast<std::size_t>(std::max(context.frames.frameCount, 0)));
  for (std::size_t row = rows; row-- > 0;) {
    if (const int noteStart = context.noteStarts[row][column]; noteStart != 0)
      return noteFrequency(playedNote(noteStart));
  }
  return context.referenceFrequency;
}

namespace {

// The frame loop, compiled once for each device kind and tick kind: every frame would otherwise
// test both, and the values they need would crowd the registers the loop runs in.
template <bool correctLevel, bool wholeTicks>
std::int64_t writeFrameEvents(ChannelStreamContext& context, int channel, SmfImage& image,
                              std::int64_t pendingTicks) {
  EventWriter events(image, channel, pendingTicks);
  const LevelCurve levelCurve = profileOf(context.device).levelCurve;
  const std::int32_t maxAmplitude = context.maxAmplitude;
  const std::int32_t quietestSounding = quietestSoundingAmplitude(maxAmplitude, context.device);
  const auto column = static_cast<std::size_t>(channel);
  const AnalysisFrame* const frames = context.frames.frames;
  const std::int32_t frameCount = context.frames.frameCount;
  const FrequencyLogs& logs = context.logs;
  const std::size_t noteRows = context.noteStarts.rowCount();
  const NoteStartMatrix::Row* const noteStarts = noteRows > 0 ? &context.noteStarts[0] : nullptr;
  double reference = context.referenceFrequency;
  int soundingNote = 0;      // Note On written, Note Off not yet; 0 none
  int pendingNote = 0;       // started, waiting for a sounding frame to play; 0 none
  bool levelActive = false;  // a sounding frame was written since the last silence event
  int lastLevel = 0;         // Expression last written
  double tickCarry = 0.0;    // fraction of a tick carried into the next frame, 0 <= carry < 1
  BendCurve curve(reference);
  NoteCurves notes;
  const double ticksPerFrame = ticksPerFrameOf(context);
  const auto ticksEachFrame = static_cast<std::int64_t>(ticksPerFrame);

  for (std::int32_t f = 0; f < frameCount; ++f) {
    const auto row = static_cast<std::size_t>(f);
    const PartialEntry partial = frames[row].slots[column];
    if (f + kLogsAhead < frameCount)
      logs.prefetch(frames[row + kLogsAhead].slots[column].frequency);
    events.beginFrame();

    const int noteStart = row < noteRows ? noteStarts[row][column] : 0;
    if (noteStart != 0) {
      if (soundingNote != 0) {
        events.noteOff(soundingNote);
        soundingNote = 0;
      }
      pendingNote = noteStart;  // a note that never sounded is dropped without an event
    }

    int level = partial.amplitude < quietestSounding
                    ? 0
                    : levelOnCurve(partial.amplitude, maxAmplitude, levelCurve);
    if (pendingNote != 0) {
      curve = notes.of(playedNote(pendingNote));
      reference = curve.reference();
    }

    if (level != 0) {
      if (curve.reference() != reference)
        curve = BendCurve(reference);
      const int bend = partial.frequency <= 0
                           ? 0
                           : curve.bendForField(partial.frequency, logs.of(partial.frequency));
      if constexpr (correctLevel)
        level = context.bendGains.correctedLevel(partial.amplitude, maxAmplitude, bend);
      if (level > kMaxLevel)
        level = kMaxLevel;
      events.bendAndLevel(bend, level, lastLevel);
      lastLevel = level;
      if (pendingNote != 0) {
        events.noteOn(pendingNote);  // after its bend and level, so it starts in tune
        soundingNote = pendingNote;
        pendingNote = 0;
      }
      levelActive = true;
    } else if (levelActive) {
      events.expression(0);  // the note stays on, silenced, until the next note start
      levelActive = false;
      lastLevel = 0;
    }

    if constexpr (wholeTicks) {
      events.advance(ticksEachFrame);
    } else {
      // 1/60 s in ticks; the carry keeps the fraction so that the frames never drift.
      tickCarry = ticksPerFrame + tickCarry;
      // The carry is never negative and far below 2^63: the integer conversion is its trunc.
      const auto whole = static_cast<std::int64_t>(tickCarry);
      events.advance(whole);
      tickCarry = tickCarry - static_cast<double>(whole);
    }
  }

  events.beginFrame();
  if (soundingNote != 0)
    events.noteOff(soundingNote);
  events.finish();
  context.referenceFrequency = reference;
  return events.pendingTicks();
}

}  // namespace

std::int64_t writeChannelEvents(ChannelStreamContext& context, int channel, SmfImage& image,
                                std::int64_t pendingTicks) {
  const bool correctLevel = profileOf(context.device).bendGainCorrection;
  // A whole number of ticks a frame leaves no fraction to carry: every frame then advances by
  // the same count, without the carry's chain of conversions from frame to frame.
  const double ticksPerFrame = ticksPerFrameOf(context);
  const bool wholeTicks = ticksPerFrame == std::trunc(ticksPerFrame);
  if (correctLevel) {
    return wholeTicks ? writeFrameEvents<true, true>(context, channel, image, pendingTicks)
                      : writeFrameEvents<true, false>(context, channel, image, pendingTicks);
  }
  return wholeTicks ? writeFrameEvents<false, true>(context, channel, image, pendingTicks)
                    : writeFrameEvents<false, false>(context, channel, image, pendingTicks);
}

}  // namespace tessaline
