/*
 * Turns MIDI channel events into a one-channel mix of sine voices, a block of samples at a time.
 * handle() changes only a channel's state and the goals of its voices, while render() or skip()
 * moves time on, so an event takes effect where the previous block ended and the caller has to cut
 * its blocks at event times. Each channel owns two voices: the one its controllers act on, and the
 * previous note fading out beside it. Pitch is worked out before level, because a pitch out of
 * range forces the level to zero.
 */
#include "preview/sine_synth.h"

#include <algorithm>

#include "preview/exact_math.h"

namespace tessaline {
namespace {

constexpr int kNoteOff = 0x80;
constexpr int kNoteOn = 0x90;
constexpr int kControlChange = 0xB0;
constexpr int kPitchBend = 0xE0;

constexpr int kDataEntryMsb = 6;
constexpr int kVolume = 7;
constexpr int kExpression = 11;
constexpr int kDataEntryLsb = 38;
constexpr int kNrpnLsb = 98;
constexpr int kNrpnMsb = 99;
constexpr int kRpnLsb = 100;
constexpr int kRpnMsb = 101;
constexpr int kAllSoundOff = 120;
constexpr int kResetAllControllers = 121;
constexpr int kAllNotesOff = 123;

constexpr double kRampSeconds = 0.001;
constexpr double kOneTurn = 4294967296.0;  // 2^32, the phase of a full turn

}  // namespace

// The ramp lasts at least one sample, so rampTo() never divides by zero; at 44100 Hz it is 44
// samples (44.1 + 0.5, cut to an integer).
SineSynth::SineSynth(int sampleRate, DeviceSound sound)
    : sampleRate_(sampleRate),
      sound_(sound),
      rampSamples_(std::max(1, static_cast<int>(sampleRate * kRampSeconds + 0.5))) {
  if (sound_.bendChangesLevel)
    bendGains_.build();
}

// Under the square law a volume of 100 gives (100/127)^2, about 0.62; under the linear one about
// 0.79.
double SineSynth::levelOf(int value) const {
  const double share = value / 127.0;
  return sound_.law == LevelLaw::linear ? share : share * share;
}

// A new target in the middle of a ramp starts a full-length ramp from the gain reached so far, so
// the level never jumps.
void SineSynth::rampTo(Voice& voice, double target) const {
  voice.target = target;
  if (voice.gain == target) {
    voice.rampLeft = 0;
    return;
  }
  voice.rampLeft = rampSamples_;
  voice.step = (target - voice.gain) / rampSamples_;
}

void SineSynth::retune(Channel& channel) {
  Voice& voice = channel.sounding;
  // Cents above A4 (440 Hz) in units of 1/8192 of a cent: the bend's share of the range is exact.
  const std::int64_t range = channel.bendRangeSemitones * 100 + channel.bendRangeCents;
  // Note 69 with bend 12288 and a range of 200 cents gives 4096 x 200 = 819200 units, which is 100
  // cents or about 466.16 Hz.
  const std::int64_t units =
      std::int64_t{channel.note - 69} * 100 * 8192 + std::int64_t{channel.bend - 8192} * range;
  const double frequency = 440.0 * exactExp2(static_cast<double>(units) / (8192.0 * 1200.0));
  const double increment = frequency / sampleRate_ * kOneTurn + 0.5;
  // A step of half a turn or more would alias, so it is dropped here; relevel() must follow to
  // fade the voice out, or back in once a bend returns it to range.
  voice.belowNyquist = increment < kOneTurn / 2;
  voice.increment = voice.belowNyquist ? static_cast<std::uint32_t>(increment) : 0;
}

void SineSynth::relevel(Channel& channel) {
  Voice& voice = channel.sounding;
  double gain = levelOf(channel.expression) * levelOf(channel.volume) * levelOf(channel.velocity);
  if (sound_.bendChangesLevel)
    gain = gain * bendGains_.factor(channel.bend);
  rampTo(voice, voice.belowNyquist ? gain : 0.0);
}

void SineSynth::release(Channel& channel) {
  if (!channel.sounding.active)
    return;
  // The released note keeps the pitch it sounded at, even when a bend for the next note came
  // first at the same moment, and fades; whatever it was still fading from before is cut, a
  // millisecond at most from its end.
  channel.released = channel.sounding;
  channel.released.increment = channel.sounding.sounded;
  rampTo(channel.released, 0.0);
  // A note released before any sample was played still has gain 0, so there is nothing to fade.
  if (channel.released.rampLeft == 0)
    channel.released.active = false;
  // The fresh voice starts at phase 0 and gain 0, so the next note rises from silence.
  channel.sounding = Voice{};
  channel.note = -1;
}

// Cuts both voices without a ramp, unlike release(), which lets the note fade.
void SineSynth::silence(Channel& channel) {
  channel.sounding = Voice{};
  channel.released = Voice{};
  channel.note = -1;
}

void SineSynth::noteOn(Channel& channel, int note, int velocity) {
  release(channel);
  channel.note = note;
  channel.velocity = velocity;
  channel.sounding.active = true;
  retune(channel);
  // Gives a release that comes before the first rendered sample a valid step to keep.
  channel.sounding.sounded = channel.sounding.increment;
  relevel(channel);
}

void SineSynth::controlChange(Channel& channel, int controller, int value) {
  switch (controller) {
    case kVolume:
      channel.volume = value;
      break;
    case kExpression:
      channel.expression = value;
      break;
    case kRpnMsb:
    case kRpnLsb:
      (controller == kRpnMsb ? channel.parameterMsb : channel.parameterLsb) = value;
      channel.registered = true;
      return;
    case kNrpnMsb:
    case kNrpnLsb:
      channel.registered = false;
      return;
    case kDataEntryMsb:
    case kDataEntryLsb:
      if (!channel.registered || channel.parameterMsb != 0 || channel.parameterLsb != 0)
        return;  // only RPN 0, the bend range, changes the sound
      (controller == kDataEntryMsb ? channel.bendRangeSemitones : channel.bendRangeCents) = value;
      // A wider range can carry a bent note across the Nyquist limit, so the level is set again
      // below as well.
      if (channel.sounding.active)
        retune(channel);
      break;
    case kResetAllControllers:
      // Volume and the bend range keep their values through this reset.
      channel.expression = 127;
      channel.bend = 8192;
      channel.parameterMsb = channel.parameterLsb = 127;
      channel.registered = false;
      if (channel.sounding.active)
        retune(channel);
      break;
    case kAllSoundOff:
      silence(channel);
      return;
    case kAllNotesOff:
      release(channel);
      return;
    default:
      return;
  }
  // With no note on, the new values simply wait in the channel for the next noteOn(); a released
  // voice ignores them.
  if (channel.sounding.active)
    relevel(channel);
}

void SineSynth::handle(const MidiChannelEvent& event) {
  Channel& channel = channels_[static_cast<std::size_t>(event.channel())];
  switch (event.kind()) {
    case kNoteOn:
      if (event.data2 > 0) {
        noteOn(channel, event.data1, event.data2);
        break;
      }
      [[fallthrough]];  // velocity 0 is a Note Off
    case kNoteOff:
      // A late Note Off for a note already replaced is ignored: after 60 and then 64, the Note Off
      // for 60 leaves 64 sounding.
      if (channel.note == event.data1)
        release(channel);
      break;
    case kControlChange:
      controlChange(channel, event.data1, event.data2);
      break;
    case kPitchBend:
      // Two 7-bit halves, low one first: 0 and 64 give 8192, the centre.
      channel.bend = event.data1 | (event.data2 << 7);
      if (channel.sounding.active) {
        retune(channel);
        relevel(channel);
      }
      break;
    default:
      break;  // program changes and pressure change nothing in a sine
  }
}

void SineSynth::releaseAll() {
  for (Channel& channel : channels_)
    release(channel);
}

// Must run before the block changes rampLeft or position_. A voice fading to zero with 44 ramp
// samples left counts for only 44 samples of a 1000-sample block.
void SineSynth::noteAudible(const Voice& voice, std::int64_t count) {
  std::int64_t audible = 0;
  if (voice.target != 0.0)
    audible = count;
  else if (voice.rampLeft > 0)
    audible = std::min<std::int64_t>(count, voice.rampLeft);
  if (audible > 0)
    audibleUntil_ = std::max(audibleUntil_, position_ + audible);
}

namespace {

// The inner loops: a voice's samples added into the mix, gliding and then steady.
void addRamp(double* mix, int count, std::uint32_t& phase, std::uint32_t increment, double& gain,
             double step) {
  std::uint32_t p = phase;
  double g = gain;
  for (int i = 0; i < count; ++i) {
    // The gain steps before it is used, so the ramp's last sample is already at the target.
    g = g + step;
    mix[i] = mix[i] + g * sineOfTurn(static_cast<std::int32_t>(p));
    // Unsigned overflow at 2^32 is exactly one turn, so the phase wraps without a jump.
    p += increment;
  }
  phase = p;
  gain = g;
}

void addSteady(double* mix, int count, std::uint32_t& phase, std::uint32_t increment, double gain) {
  std::uint32_t p = phase;
  for (int i = 0; i < count; ++i) {
    mix[i] = mix[i] + gain * sineOfTurn(static_cast<std::int32_t>(p));
    p += increment;
  }
  phase = p;
}

}  // namespace

// Adds to what mix already holds, so the caller clears the buffer first.
void SineSynth::render(double* mix, int count) {
  for (Channel& channel : channels_) {
    for (Voice* voice : {&channel.sounding, &channel.released}) {
      if (!voice->active)
        continue;
      noteAudible(*voice, count);
      int done = 0;
      if (voice->rampLeft > 0) {
        done = std::min(voice->rampLeft, count);
        addRamp(mix, done, voice->phase, voice->increment, voice->gain, voice->step);
        voice->rampLeft -= done;
        if (voice->rampLeft == 0)
          voice->gain = voice->target;  // exactly, whatever the steps summed to
      }
      // If the ramp outlasts the block, done equals count and no steady samples are added.
      if (voice->gain != 0.0) {
        addSteady(mix + done, count - done, voice->phase, voice->increment, voice->gain);
      } else {
        // A silent voice still advances its phase, as if it had been played.
        voice->phase += voice->increment * static_cast<std::uint32_t>(count - done);
        if (voice == &channel.released)
          voice->active = false;
      }
      voice->sounded = voice->increment;
    }
  }
  // Advanced only after the loop, since every voice measures its audible end from the block's
  // start.
  position_ += count;
}

void SineSynth::skip(std::int64_t count) {
  for (Channel& channel : channels_) {
    for (Voice* voice : {&channel.sounding, &channel.released}) {
      if (!voice->active)
        continue;
      noteAudible(*voice, count);
      if (voice->rampLeft > 0) {
        const auto done = static_cast<int>(std::min<std::int64_t>(voice->rampLeft, count));
        voice->rampLeft -= done;
        // One multiplication stands in for the per-sample additions of addRamp(), and a finished
        // ramp lands exactly on its target.
        voice->gain = voice->rampLeft == 0 ? voice->target : voice->gain + voice->step * done;
      }
      if (voice->gain == 0.0 && voice->rampLeft == 0 && voice == &channel.released)
        voice->active = false;
    }
  }
  position_ += count;
}

}  // namespace tessaline
