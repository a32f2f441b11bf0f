/*
 * Builds small MIDI files in memory, plays or renders them as sine waves and compares the result
 * with values worked out separately from the same events. Helpers make the events, fileOf turns
 * them into bytes and requestOf wraps those for the code under test. playSineMix hands back the
 * mix as doubles, for checks of pitch, level and timing; renderSineWav writes a WAV into a
 * temporary folder, where its header, peak and failure behaviour are checked. The arithmetic and
 * the tick-to-sample clock are tested first, because the later tests build on sample positions
 * that come from the clock.
 */
#include "preview/sine_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stop_token>
#include <string>
#include <vector>

#include "notes/bend_gain_table.h"
#include "preview/exact_math.h"
#include "preview/sample_clock.h"
#include "tests/support/temp_folder.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

namespace tessaline {
namespace {

constexpr int kRate = 44100;
constexpr int kRamp = 44;  // a millisecond at 44.1 kHz
// The second member makes the level depend on the bend as well; here it is off, so only volume and
// Expression count.
constexpr DeviceSound kSquare{LevelLaw::square, false};
constexpr DeviceSound kLinear{LevelLaw::linear, false};

MidiChannelEvent event(std::int64_t tick, int status, int data1, int data2 = 0) {
  return {tick, static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(data1),
          static_cast<std::uint8_t>(data2)};
}
// Takes the 14-bit bend value with 8192 as the centre and sends the low seven bits first: 8193
// becomes the data bytes 1 and 64, 16383 becomes 127 and 127.
MidiChannelEvent bend(std::int64_t tick, int value, int channel = 0) {
  return event(tick, 0xE0 | channel, value & 0x7F, value >> 7);
}
MidiChannelEvent control(std::int64_t tick, int controller, int value, int channel = 0) {
  return event(tick, 0xB0 | channel, controller, value);
}
MidiChannelEvent noteOn(std::int64_t tick, int note, int channel = 0) {
  return event(tick, 0x90 | channel, note, 127);
}
// A Note On with velocity 0, which MIDI defines as a Note Off, so the status byte is the same as
// in noteOn.
MidiChannelEvent noteOff(std::int64_t tick, int note, int channel = 0) {
  return event(tick, 0x90 | channel, note, 0);
}

// A channel at full volume with a bend range of `semitones` (and cents) through RPN 0, as a
// converted file sets it up.
std::vector<MidiChannelEvent> setup(int semitones = 24, int cents = 0, int channel = 0) {
  // The order counts, although all seven events share tick 0: controllers 101 and 100 select the
  // parameter that 6 and 38 then set. The later 6 with value 99 follows controller 99, so a reader
  // that ignores the switch to an NRPN would end up with a range of 99 semitones and fail the
  // pitch tests.
  return {control(0, 101, 0, channel),       control(0, 100, 0, channel),
          control(0, 6, semitones, channel), control(0, 38, cents, channel),
          control(0, 99, 2, channel),  // an NRPN afterwards leaves the range alone
          control(0, 6, 99, channel),        control(0, 7, 127, channel)};
}

void putVariableLength(std::vector<std::uint8_t>& out, std::uint64_t value) {
  // Ten groups of seven bits are enough for any 64-bit value.
  std::uint8_t groups[10];
  int count = 0;
  // Running the body before the test gives zero its one group, so a delta-time of 0 is still
  // written as one byte.
  do {
    groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value > 0);
  // The groups were collected lowest first and go out highest first, with the top bit set on all
  // but the last. 480 splits into 0x60 and 3 and is written as 0x83 0x60.
  while (count > 1)
    out.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
  out.push_back(groups[0]);
}

// A Standard MIDI File of format 0 with the tempo at tick 0 and the events in tick order.
std::vector<std::uint8_t> fileOf(std::vector<MidiChannelEvent> events, int division = 480,
                                 std::int64_t tempo = 500000) {
  // The sort has to be stable: events at one tick keep the order in which the test added them,
  // which decides, for instance, whether a bend comes before or after a Note On.
  std::stable_sort(
      events.begin(), events.end(),
      [](const MidiChannelEvent& a, const MidiChannelEvent& b) { return a.tick < b.tick; });
  std::vector<std::uint8_t> track = {0,
                                     0xFF,
                                     0x51,
                                     3,
                                     static_cast<std::uint8_t>(tempo >> 16),
                                     static_cast<std::uint8_t>(tempo >> 8),
                                     static_cast<std::uint8_t>(tempo)};
  std::int64_t tick = 0;
  for (const MidiChannelEvent& e : events) {
    // Longer gaps than a delta-time can hold go in steps, through empty text events.
    while (e.tick - tick > 0x0FFFFFFF) {
      // 0x0FFFFFFF is the largest value that fits the four bytes a delta-time may take. A Note Off
      // at tick 2147483647 needs eight such steps and then a delta-time of 7.
      putVariableLength(track, 0x0FFFFFFF);
      track.insert(track.end(), {0xFF, 0x01, 0});
      tick += 0x0FFFFFFF;
    }
    putVariableLength(track, static_cast<std::uint64_t>(e.tick - tick));
    tick = e.tick;
    track.insert(track.end(), {e.status, e.data1, e.data2});
  }
  // The end of track comes with a delta-time of 0, so the file ends at the tick of its last event.
  // The test of a note still held at the end relies on this.
  track.insert(track.end(), {0, 0xFF, 0x2F, 0});
  std::vector<std::uint8_t> file = {'M',
                                    'T',
                                    'h',
                                    'd',
                                    0,
                                    0,
                                    0,
                                    6,
                                    0,
                                    0,
                                    0,
                                    1,
                                    static_cast<std::uint8_t>(division >> 8),
                                    static_cast<std::uint8_t>(division),
                                    'M',
                                    'T',
                                    'r',
                                    'k'};
  // The track length is known only now that the track is complete; like the other numbers in a
  // MIDI file it is stored with the highest byte first.
  for (int shift = 24; shift >= 0; shift -= 8)
    file.push_back(static_cast<std::uint8_t>(track.size() >> shift));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

// Without a gain the render chooses its own, bringing the peak to -1 dBFS; with one it applies
// exactly that many decibels.
SineRenderRequest requestOf(const std::vector<std::uint8_t>& file, DeviceSound sound,
                            std::optional<double> gain = std::nullopt) {
  return SineRenderRequest{file, sound, kRate, gain, {}, {}};
}

std::vector<double> play(const std::vector<std::uint8_t>& file, DeviceSound sound,
                         std::int64_t samples) {
  std::vector<double> mix;
  // The mix arrives in blocks. Joined in order they make the index in `mix` equal to the sample
  // number, which the tests use to compare it with reference().
  playSineMix(requestOf(file, sound), samples, [&mix](std::span<const double> block) {
    mix.insert(mix.end(), block.begin(), block.end());
  });
  return mix;
}

// The expected pitch in equal temperament, with no rounding of the bend. Note 69 at bend 12288
// with a range of 24 goes up 4096 / 8192 * 24 = 12 semitones, to 880 Hz.
double frequencyOf(int note, int bendValue, double rangeSemitones) {
  return 440.0 * std::exp2((note - 69 + (bendValue - 8192) / 8192.0 * rangeSemitones) / 12.0);
}

// sin(2 pi f (n - start) / rate) for the samples of a voice that started at `start`.
double reference(double frequency, std::int64_t n, std::int64_t start = 0) {
  return std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(n - start) / kRate);
}

// The least-squares amplitude of a sine of this frequency in mix[from, to).
double amplitudeIn(const std::vector<double>& mix, double frequency, std::int64_t from,
                   std::int64_t to) {
  // If the mix is g times the reference, `across` is g times `energy` and the quotient is g. The
  // reference starts at sample 0, so the voice measured must start there too, and the range must
  // not be empty.
  double across = 0.0, energy = 0.0;
  for (std::int64_t n = from; n < to; ++n) {
    const double r = reference(frequency, n);
    across += mix[static_cast<std::size_t>(n)] * r;
    energy += r * r;
  }
  return across / energy;
}

TEST(ExactMath, PowersAndSinesMatchTheLibraryClosely) {
  for (const double x : {0.0, 0.5, -0.5, 1.0 / 12.0, -3.25, 7.999, 23.0 / 12.0, -47.3, 30.0}) {
    SCOPED_TRACE(x);
    // Dividing by the library's value makes this a relative error, so one bound serves 2^-47.3 as
    // well as 2^30.
    EXPECT_NEAR(exactExp2(x) / std::exp2(x), 1.0, 1e-15);
  }
  // 2^-2000 lies far below the smallest double, so the result has to be exactly zero.
  EXPECT_EQ(exactExp2(-2000.0), 0.0);
  for (const double decibels : {-1.0, -6.0, -20.0, 0.0, 12.5, -120.0})
    EXPECT_NEAR(gainOfDecibels(decibels) / std::pow(10.0, decibels / 20.0), 1.0, 1e-14);
  // Every phase, the half turn's edges included.
  double worst = 0.0;
  // A 64-bit counter lets the loop step past INT32_MAX and end; a 32-bit one would overflow. The
  // step visits about 41,000 phases between minus half a turn and half a turn.
  for (std::int64_t phase = INT32_MIN; phase <= INT32_MAX; phase += 104729) {
    const double turn = static_cast<double>(phase) / 4294967296.0;
    worst = std::max(worst, std::abs(sineOfTurn(static_cast<std::int32_t>(phase)) -
                                     std::sin(2.0 * std::numbers::pi * turn)));
  }
  // Apart from INT32_MIN the loop above lands on none of these: the last phase before the half
  // turn, zero and the two quarter turns, where the sine reaches 1 and -1.
  for (const std::int32_t phase : {INT32_MIN, INT32_MAX, 0, 1 << 30, -(1 << 30)}) {
    const double turn = static_cast<double>(phase) / 4294967296.0;
    worst = std::max(worst, std::abs(sineOfTurn(phase) - std::sin(2.0 * std::numbers::pi * turn)));
  }
  EXPECT_LT(worst, 1e-7);
}

TEST(SampleClock, PutsEachTickOnTheFirstSampleAtOrAfterIt) {
  const struct {
    int division;
    std::int64_t tempo;
    std::int64_t tick;
    std::int64_t sample;
  } cases[] = {
      {480, 500000, 0, 0},
      {480, 500000, 480, 22050},                 // a quarter of 0.5 s
      {480, 500000, 1, 46},                      // 45.9375
      {96, 500000, 1, 230},                      // 229.6875
      {24, 2000000, 2147483647, 7892002402725},  // 2^31 - 1 ticks of 1/12 s: years
      {1, 16777215, INT64_MAX / 2, SampleClock::kNever},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tick);
    // The sample is tick * tempo * rate / (division * 1000000), rounded up. Tick 1 at division 96
    // gives 229.6875 and so 230. In the last case the sample number is too large for 64 bits, and
    // the clock answers kNever instead of a wrapped value.
    EXPECT_EQ(SampleClock(c.division, c.tempo, kRate).sampleOf(c.tick), c.sample);
  }
  // At 960 ticks a second (time base 480, 120 bpm) a frame of 1/60 s is 16 ticks: frames fall on
  // 735 samples each, exactly, however far into the file.
  const SampleClock clock(480, 500000, kRate);
  // The last frame is ten hours in. As each product is a whole number, a rounding error that built
  // up along the way would show as a sample too many or too few.
  for (const std::int64_t frame : {1, 7, 60, 216000, 2160000})
    EXPECT_EQ(clock.sampleOf(frame * 16), frame * 735);
}

TEST(SineSynth, PlaysTheBendExactlyWithoutRoundingToCents) {
  const struct {
    int semitones;
    int cents;
    int note;
    int bend;
  } cases[] = {
      {24, 0, 69, 8192}, {24, 0, 69, 0},    {24, 0, 69, 16383}, {24, 0, 60, 12288},
      {24, 0, 45, 8193}, {24, 0, 81, 5000}, {2, 0, 69, 16383},  {12, 50, 57, 10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.note << " bent " << c.bend << " of +-" << c.semitones << "." << c.cents);
    // Bend 8193 with a range of 24 is only 2400 / 8192 = 0.29 cents sharp, so a synth that rounds
    // to whole cents would play that case unbent.
    auto events = setup(c.semitones, c.cents);
    events.push_back(bend(0, c.bend));
    events.push_back(noteOn(0, c.note));
    events.push_back(noteOff(960, c.note));  // a second later
    const auto mix = play(fileOf(events), kSquare, kRate);
    const double frequency = frequencyOf(c.note, c.bend, c.semitones + c.cents / 100.0);
    double worst = 0.0;
    // The comparison is sample by sample, so it covers phase as well as pitch, and a small error
    // in frequency grows until the end of the second. The first 44 samples are left out, so the
    // way a voice begins doesn't matter here.
    for (std::int64_t n = kRamp; n < kRate; ++n)
      worst = std::max(worst, std::abs(mix[static_cast<std::size_t>(n)] - reference(frequency, n)));
    // A pitch off by a hundredth of a cent would be off by about 0.03 after a second at 440 Hz.
    EXPECT_LT(worst, 1e-4);
  }
}

TEST(SineSynth, PlaysEachDevicesLevelLaw) {
  BendGainTable gains;
  gains.build();
  const struct {
    const char* name;
    DeviceSound sound;
    int expression;
    int volume;
    int bend;
    double gain;
  } cases[] = {
      {"linear Expression", kLinear, 64, 127, 8192, 64.0 / 127.0},
      {"linear Expression and volume", kLinear, 100, 100, 8192, (100.0 / 127.0) * (100.0 / 127.0)},
      {"square-law Expression", kSquare, 64, 127, 8192, (64.0 / 127.0) * (64.0 / 127.0)},
      {"square-law volume", kSquare, 127, 100, 8192, (100.0 / 127.0) * (100.0 / 127.0)},
      {"silent", kSquare, 0, 127, 8192, 0.0},
      {"level falling with the bend up",
       {LevelLaw::square, true},
       127,
       127,
       12288,
       gains.factor(12288)},
      {"level rising with the bend down",
       {LevelLaw::square, true},
       90,
       127,
       6000,
       (90.0 / 127.0) * (90.0 / 127.0) * gains.factor(6000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto events = setup();
    // Comes after setup(), which sets the volume to 127 at the same tick; the later value holds.
    events.push_back(control(0, 7, c.volume));
    events.push_back(control(0, 11, c.expression));
    events.push_back(bend(0, c.bend));
    events.push_back(noteOn(0, 69));
    events.push_back(noteOff(96, 69));  // 0.1 s later
    const auto mix = play(fileOf(events), c.sound, kRate / 10);
    // Expression 64 should give 64 / 127 = 0.504 under the linear law and its square, 0.254, under
    // the square law. The Note Off falls on sample 4410, where the measured range ends, so the
    // fade doesn't lower the result.
    EXPECT_NEAR(amplitudeIn(mix, frequencyOf(69, c.bend, 24), kRamp, kRate / 10), c.gain, 1e-6);
  }
}

TEST(SineSynth, EventsTakeEffectAtTheirSample) {
  const struct {
    int division;
    std::int64_t tick;
  } cases[] = {{480, 1}, {96, 1}, {480, 16 * 60}, {1000, 12345}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tick);
    auto events = setup();
    events.push_back(noteOn(c.tick, 69));
    // Far enough after the start that the 100 samples played beyond it contain no release.
    events.push_back(noteOff(c.tick * 2 + 1000, 69));
    // Tick 12345 at division 1000 falls at 272207.25, so the voice must start on sample 272208.
    const std::int64_t at = SampleClock(c.division, 500000, kRate).sampleOf(c.tick);
    const auto mix = play(fileOf(events, c.division), kSquare, at + 100);
    // The voice starts at phase 0 on its sample, so the first sound is one sample later.
    for (std::int64_t n = 0; n <= at; ++n)
      ASSERT_EQ(mix[static_cast<std::size_t>(n)], 0.0) << n;
    // Together with the zeros before it this fixes the start to one sample: a voice that began one
    // later would still be silent here.
    EXPECT_NE(mix[static_cast<std::size_t>(at + 1)], 0.0);
  }
}

// A split: at one tick the channel releases its note, bends a fifth up and starts the next note.
// The released note fades at its own pitch over the ramp and then is gone; it never plays the new
// bend.
TEST(SineSynth, AReleasedNoteFadesAtItsOwnPitchAndEnds) {
  const std::int64_t split = 480;  // 22050 samples
  auto before = setup();
  before.push_back(noteOn(0, 69));
  auto after = before;
  for (auto* events : {&before, &after}) {
    if (events == &before)
      events->push_back(noteOff(split, 69));
    // 8192 * 7 / 24 is 2389 in whole numbers, a rise of 6.999 semitones. Note 62 so sounds almost
    // at the pitch of the old note 69, while the old note would jump to about 659 Hz if it took
    // the bend.
    events->push_back(bend(split, 8192 + 8192 * 7 / 24));
    events->push_back(noteOn(split, 62));
    events->push_back(noteOff(2 * split, 62));
  }
  // `after` lacks only the Note Off: its old note is released by the next Note On, after the new
  // bend, and still fades at its own pitch.
  const auto released = play(fileOf(before), kSquare, 23000);
  const auto again = play(fileOf(after), kSquare, 23000);
  // Compares the doubles exactly: both ways of releasing the note must lead to the same samples.
  EXPECT_EQ(released, again);

  auto alone = setup();
  alone.push_back(bend(split, 8192 + 8192 * 7 / 24));
  alone.push_back(noteOn(split, 62));
  alone.push_back(noteOff(2 * split, 62));
  const auto newOnly = play(fileOf(alone), kSquare, 23000);
  const std::int64_t at = 22050;
  for (std::int64_t n = at; n < 23000; ++n) {
    // Taking away a render of the new note alone leaves just what the old note adds after the
    // split.
    const double tail =
        released[static_cast<std::size_t>(n)] - newOnly[static_cast<std::size_t>(n)];
    // The fade is already under way on the release sample, at 43/44, and reaches 0 at the 44th.
    // The reference still counts from sample 0, so the old voice must keep its phase through the
    // release.
    const double fade = static_cast<double>(at + kRamp - 1 - n) / kRamp;
    const double expected = n < at + kRamp ? fade * reference(440.0, n) : 0.0;
    ASSERT_NEAR(tail, expected, 1e-4) << n;
  }
}

TEST(SineRender, EndsWhenTheLastVoiceFallsSilent) {
  const std::int64_t second = 960;  // ticks
  const struct {
    const char* name;
    std::vector<MidiChannelEvent> events;
    std::int64_t samples;
  } cases[] = {
      {"released", {noteOn(0, 69), noteOff(second, 69)}, kRate + kRamp},
      {"silenced long before its Note Off",
       {noteOn(0, 69), control(second, 11, 0), noteOff(10 * second, 69)},
       kRate + kRamp},
      {"still on at the end", {noteOn(0, 69), bend(2 * second, 9000)}, 2 * kRate + kRamp},
      {"two channels, the later one last",
       {noteOn(0, 69), noteOn(second, 60, 3), noteOff(second, 69), noteOff(3 * second, 60, 3)},
       3 * kRate + kRamp},
      {"nothing sounds", {control(0, 7, 100), control(second, 11, 0)}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = fileOf(c.events);
    // The length is the sample of the last release or silencing plus the ramp of 44. Expression 0
    // at one second thus ends the render at 44144, whatever comes later, and a note never released
    // ends with the file. Without a Note On there are no samples at all.
    EXPECT_EQ(sineRenderSamples(requestOf(file, kSquare)), c.samples);
  }
}

std::uint32_t u32At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::int16_t sampleAt(const std::vector<std::uint8_t>& b, std::size_t at) {
  // Goes through 16 bits to get the sign back: the bytes 0xFF 0xFF are 65535 as an int and -1 as a
  // sample.
  return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8));
}

struct WavPeak {
  int peak = 0;
  bool channelsEqual = true;
};
WavPeak peakOf(const std::vector<std::uint8_t>& wav) {
  WavPeak result;
  // The samples start after a 44-byte header, and each step of four bytes holds the left and then
  // the right value.
  for (std::size_t at = 44; at + 4 <= wav.size(); at += 4) {
    // The absolute value is taken as an int, because 32768 doesn't fit 16 bits.
    result.peak = std::max(result.peak, std::abs(static_cast<int>(sampleAt(wav, at))));
    result.channelsEqual = result.channelsEqual && sampleAt(wav, at) == sampleAt(wav, at + 2);
  }
  return result;
}

// Half a second of 440 Hz and 659 Hz on two channels. They can't share one, since a Note On
// releases the note its channel is already playing.
std::vector<std::uint8_t> twoVoices() {
  auto events = setup(24, 0, 0);
  for (const auto& e : setup(24, 0, 1))
    events.push_back(e);
  events.push_back(noteOn(0, 69, 0));
  events.push_back(noteOn(0, 76, 1));
  events.push_back(noteOff(480, 69, 0));
  events.push_back(noteOff(480, 76, 1));
  return fileOf(events);
}

TEST(SineRender, BringsThePeakToMinusOneDbfsByDefault) {
  testing::TempFolder folder;
  const auto file = twoVoices();
  const SineRenderOutcome outcome = renderSineWav(requestOf(file, kSquare), folder.file("out.wav"));
  ASSERT_EQ(outcome.error, "");
  const auto wav = testing::readBytes(folder.file("out.wav"));
  // 22050 samples and the ramp of 44 make 22094, at four bytes each: 88420 bytes with the header.
  ASSERT_EQ(wav.size(), 44 + 4 * static_cast<std::size_t>(outcome.samples));
  EXPECT_EQ(outcome.samples, 22050 + kRamp);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(u32At(wav, 4), wav.size() - 8);
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32At(wav, 24), 44100u);
  EXPECT_EQ(u32At(wav, 28), 44100u * 4);
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  EXPECT_EQ(u32At(wav, 40), wav.size() - 44);
  const WavPeak peak = peakOf(wav);
  EXPECT_TRUE(peak.channelsEqual);
  EXPECT_EQ(peak.peak, 29204);  // 32767 at -1 dB, rounded
  EXPECT_EQ(outcome.peak, 29204);
  // Two voices at full level peak near 2: the gain is about -1 - 6 dB.
  EXPECT_NEAR(outcome.gainDecibels, -1.0 - 20.0 * std::log10(2.0), 0.1);
  EXPECT_EQ(outcome.clipped, 0);

  // The same request gives the same bytes.
  ASSERT_EQ(renderSineWav(requestOf(file, kSquare), folder.file("again.wav")).error, "");
  EXPECT_EQ(testing::readBytes(folder.file("again.wav")), wav);

  // A render whose stop was asked for writes nothing and says so; a previous file stays.
  for (const std::optional<double> gain : {std::optional<double>(), std::optional<double>(0.0)}) {
    // The stop is requested before the render begins, once with the automatic gain and once with a
    // fixed one.
    std::stop_source stop;
    stop.request_stop();
    SineRenderRequest request = requestOf(file, kSquare, gain);
    request.stop = stop.get_token();
    EXPECT_EQ(renderSineWav(request, folder.file("again.wav")).error, kMsgRenderCancelled);
    EXPECT_EQ(testing::readBytes(folder.file("again.wav")), wav);
    // The list would also show a temporary file left behind by the cancelled render.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"again.wav", "out.wav"}));
  }
}

TEST(SineRender, AFixedGainScalesAndClipsAtFullScale) {
  testing::TempFolder folder;
  const auto file = twoVoices();
  // Two voices at full level peak just below 2: at -12 dB just below 2 x 8230.
  const struct {
    double decibels;
    int lowestPeak;
    int highestPeak;
    bool clips;
  } cases[] = {{-12.0, 16300, 16462, false}, {-6.0, 32767, 32767, true}, {0.0, 32767, 32767, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decibels);
    const SineRenderOutcome outcome =
        renderSineWav(requestOf(file, kSquare, c.decibels), folder.file("out.wav"));
    ASSERT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.gainDecibels, c.decibels);
    const int peak = peakOf(testing::readBytes(folder.file("out.wav"))).peak;
    // At -6 dB full scale becomes about 16422, so two voices near their common peak slightly
    // exceed 32767 and are clipped. As peakOf takes absolute values, the upper bound also requires
    // negative samples to stop at -32767, not -32768.
    EXPECT_GE(peak, c.lowestPeak);
    EXPECT_LE(peak, c.highestPeak);
    EXPECT_EQ(outcome.clipped > 0, c.clips);
  }
}

TEST(SineRender, ARenderThatCannotBeWrittenLeavesNothingBehind) {
  testing::TempFolder folder;
  const auto file = twoVoices();
  const std::string old = folder.file("old.wav");
  testing::writeBytes(old, {'o', 'l', 'd'});

  // Into a folder that does not exist.
  const std::string nowhere = folder.file("missing/out.wav");
  EXPECT_EQ(renderSineWav(requestOf(file, kSquare), nowhere).error,
            "cannot write '" + nowhere + "'");

  // Longer than a WAV file can hold: refused before anything is made.
  auto years = fileOf({noteOn(0, 69), noteOff(2147483647, 69)}, 24, 2000000);
  // 2147483647 ticks of 1/12 s are about 179 million seconds. The 32-bit sizes in a WAV file end
  // near 4.29 billion bytes, which at 176400 bytes a second is 6 h 45 min.
  const SineRenderOutcome refused = renderSineWav(requestOf(years, kSquare), old);
  EXPECT_EQ(refused.error,
            "not rendered: the preview would last 5.7 years, more than a WAV file can hold "
            "(6 h 45 min)");

#ifndef _WIN32
  // A disk that fills up halfway (a file size limit): the temporary file goes, the old file stays.
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with an error that the render can report.
  const auto savedHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Less than half of the 88420 bytes the file needs. Only the soft limit is lowered, so the
  // process may raise it again afterwards.
  small.rlim_cur = 40000;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const SineRenderOutcome full = renderSineWav(requestOf(file, kSquare), old);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, savedHandler);
  EXPECT_EQ(full.error, "cannot write '" + old + "'");
#endif
  // `old` was the target of the refused render and, where the size limit applies, of the one that
  // failed halfway; neither may have touched its contents.
  EXPECT_EQ(testing::readBytes(old), std::vector<std::uint8_t>({'o', 'l', 'd'}));
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"old.wav"});
}

}  // namespace
}  // namespace tessaline
