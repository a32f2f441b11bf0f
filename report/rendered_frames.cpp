/*
 * Replays MIDI channel events in tick order and records, for each frame tick, the note, bend and
 * Expression the sampled channels then hold. frameTicks supplies the tick grid; both
 * renderedFramesOf overloads feed one sampler, which updates a player per channel and copies the
 * players' states into the frame table. Note starts are collected on the way and classified only
 * once the table is complete, because that step looks up both the frame before and the start's own
 * frame.
 */
#include "report/rendered_frames.h"

#include <cmath>
#include <optional>

namespace tessaline {
namespace {

// Within this many semitones a note that starts continues a partial that another channel played
// in the frame before.
constexpr double kContinuationSemitones = 1.0;

struct ChannelPlayer {
  ChannelState state;
  int releasedNote = kNoNote;  // the note released at releasedTick
  std::int64_t releasedTick = -1;
};

void apply(const MidiChannelEvent& event, ChannelPlayer& player, int frame,
           std::vector<NoteStart>& starts) {
  ChannelState& state = player.state;
  const int kind = event.kind();
  // A Note On of velocity 0 releases just as a Note Off does.
  const bool noteOff = kind == 0x80 || (kind == 0x90 && event.data2 == 0);
  if (noteOff) {
    // A release of a note other than the held one changes nothing, since a channel holds one note
    // at a time.
    if (state.note == event.data1) {
      player.releasedNote = state.note;
      player.releasedTick = event.tick;
      state.note = static_cast<std::int8_t>(kNoNote);
    }
  } else if (kind == 0x90) {
    NoteStart start;
    start.frame = frame;
    start.channel = event.channel();
    start.note = event.data1;
    // True only when the release came earlier in the same tick, so the order of events within a
    // tick matters.
    if (player.releasedTick == event.tick)
      start.heldNote = player.releasedNote;
    starts.push_back(start);
    state.note = static_cast<std::int8_t>(event.data1);
  } else if (kind == 0xE0) {
    // Low seven bits first: data bytes 0 and 64 give 64 * 128 = 8192, no bend.
    state.bend = static_cast<std::int16_t>(event.data1 | (event.data2 << 7));
  } else if (kind == 0xB0 && event.data1 == 11) {
    state.expression = event.data2;
  }
}

// Marks splits and moves, which need the states of the frame before each start.
void classifyStarts(RenderedFrames& frames) {
  for (NoteStart& start : frames.starts) {
    // Frame 0 has no earlier frame to look up.
    if (start.frame == 0)
      continue;
    const ChannelState& before = frames.at(start.frame - 1, start.channel);
    start.split = start.heldNote != kNoNote && before.note == start.heldNote && before.sounding();
    const double pitch = frames.at(start.frame, start.channel).semitones();
    double closest = kContinuationSemitones;
    for (int c = 0; c < frames.channels; ++c) {
      const ChannelState& other = frames.at(start.frame - 1, c);
      if (c == start.channel || !other.sounding() || frames.at(start.frame, c).sounding())
        continue;
      const double distance = std::abs(other.semitones() - pitch);
      // Strictly less: a distance of exactly 1.0 does not count, and on a tie the lowest channel
      // stays.
      if (distance < closest) {
        closest = distance;
        start.movedFrom = c;
      }
    }
  }
}

}  // namespace

std::vector<std::int64_t> frameTicks(int frameCount, double tempo, int timeBase,
                                     std::int64_t startTime) {
  std::vector<std::int64_t> ticks;
  ticks.reserve(static_cast<std::size_t>(frameCount > 0 ? frameCount : 0));
  std::int64_t tick = startTime;
  double carry = 0.0;
  for (int f = 0; f < frameCount; ++f) {
    ticks.push_back(tick);
    // With timeBase 75 and tempo 120 a frame is 2.5 ticks, so from startTime 0 the ticks run 0, 2,
    // 5, 7.
    carry = timeBase / 30.0 * tempo / 120.0 + carry;
    const double whole = std::trunc(carry);
    tick += static_cast<std::int64_t>(whole);
    carry -= whole;
  }
  return ticks;
}

namespace {

// Samples the events that next() hands out in tick order (nothing once they end).
template <typename Next>
RenderedFrames sampleOnFrames(Next next, const std::vector<std::int64_t>& ticks, int channels) {
  RenderedFrames frames;
  frames.channels = channels;
  frames.frameCount = static_cast<int>(ticks.size());
  frames.states.resize(ticks.size() * static_cast<std::size_t>(channels));
  std::vector<ChannelPlayer> players(static_cast<std::size_t>(channels));
  std::optional<MidiChannelEvent> pending = next();
  for (int f = 0; f < frames.frameCount; ++f) {
    const std::int64_t tick = ticks[static_cast<std::size_t>(f)];
    // One event is read ahead and waits in pending until a frame tick reaches it; events after the
    // last frame tick are never applied. Both ticks and events must ascend.
    for (; pending && pending->tick <= tick; pending = next()) {
      const MidiChannelEvent& event = *pending;
      if (event.channel() < channels)
        apply(event, players[static_cast<std::size_t>(event.channel())], f, frames.starts);
    }
    for (int c = 0; c < channels; ++c) {
      frames.states[static_cast<std::size_t>(f) * static_cast<std::size_t>(channels) +
                    static_cast<std::size_t>(c)] = players[static_cast<std::size_t>(c)].state;
    }
  }
  classifyStarts(frames);
  return frames;
}

}  // namespace

RenderedFrames renderedFramesOf(const MidiFileContents& midi,
                                const std::vector<std::int64_t>& ticks, int channels) {
  std::size_t next = 0;
  // The sampler copies the lambda, but the index is captured by reference and outlives the call.
  return sampleOnFrames(
      [&]() -> std::optional<MidiChannelEvent> {
        if (next == midi.events.size())
          return std::nullopt;
        return midi.events[next++];
      },
      ticks, channels);
}

RenderedFrames renderedFramesOf(MidiEventStream& events, const std::vector<std::int64_t>& ticks,
                                int channels) {
  return sampleOnFrames([&] { return events.next(); }, ticks, channels);
}

}  // namespace tessaline
