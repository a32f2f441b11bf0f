#pragma once

#include <array>
#include <cstdint>

#include "notes/bend_gain_table.h"
#include "report/midi_file_reader.h"

namespace tessaline {

// How a device turns a controller value (Expression, Channel Volume, velocity) into amplitude:
// in proportion to the value, or to its square.
enum class LevelLaw { linear, square };

// The sound of one device as the preview plays it.
struct DeviceSound {
  LevelLaw law = LevelLaw::square;
  // The module's level falls as its pitch is bent up and rises as it is bent down, by the gains
  // that the converter's bend gain correction undoes.
  bool bendChangesLevel = false;
};

// An ideal GS module with one sine voice per channel: every Note On, Note Off, pitch bend (with its
// RPN 0 range, cents included, played exactly), Expression and Channel Volume takes effect at the
// sample it is handed over. Level changes glide over a ramp of about a millisecond so that they
// do not click; a released note fades over the same time at the pitch and level it had, away from
// what its channel plays next. A channel's next Note On releases the note still sounding there.
class SineSynth {
 public:
  SineSynth(int sampleRate, DeviceSound sound);

  void handle(const MidiChannelEvent& event);
  // Releases every note still on, as the end of the file does.
  void releaseAll();

  // Adds the next count samples of every voice into mix (count values, one per sample).
  void render(double* mix, int count);
  // Moves on by count samples without computing them: the levels, not the phases, stay exact.
  // Enough to learn when the sound ends.
  void skip(std::int64_t count);

  // The number of samples, counted from the first one rendered or skipped, after which nothing
  // has sounded so far.
  std::int64_t audibleUntil() const { return audibleUntil_; }
  // Samples of a level ramp and of a release.
  int rampSamples() const { return rampSamples_; }

 private:
  struct Voice {
    bool active = false;
    std::uint32_t phase = 0;      // 2^32 is one turn
    std::uint32_t increment = 0;  // phase step per sample
    std::uint32_t sounded = 0;    // the step of the last sample played: what a release keeps
    bool belowNyquist = true;     // false for a pitch the sample rate cannot carry: silent
    double gain = 0.0;
    double target = 0.0;
    double step = 0.0;  // gain change per sample while rampLeft > 0
    int rampLeft = 0;
  };
  struct Channel {
    Voice sounding;
    Voice released;
    int note = -1;  // the sounding voice's note, -1 when none
    int velocity = 0;
    int bend = 8192;
    int expression = 127;
    int volume = 100;
    int bendRangeSemitones = 2;
    int bendRangeCents = 0;
    int parameterMsb = 127;  // the RPN selected; 127, 127 is none
    int parameterLsb = 127;
    bool registered = false;  // false while an NRPN (or nothing) is selected
  };

  void controlChange(Channel& channel, int controller, int value);
  void noteOn(Channel& channel, int note, int velocity);
  void release(Channel& channel);
  void silence(Channel& channel);
  void retune(Channel& channel);
  void relevel(Channel& channel);
  double levelOf(int value) const;
  void rampTo(Voice& voice, double target) const;
  void noteAudible(const Voice& voice, std::int64_t count);

  int sampleRate_;
  DeviceSound sound_;
  int rampSamples_;
  BendGainTable bendGains_;  // built only for a device whose level follows the bend
  std::array<Channel, 16> channels_{};
  std::int64_t position_ = 0;  // samples rendered or skipped
  std::int64_t audibleUntil_ = 0;
};

}  // namespace tessaline
