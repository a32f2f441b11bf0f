#include "smf/smf_layout.h"

#include <array>
#include <cmath>

namespace tessaline {
namespace {

// Status nibbles of the channel messages of the setup block; the channel is the low nibble.
constexpr std::uint8_t kPitchBend = 0xE0;
constexpr std::uint8_t kControlChange = 0xB0;
constexpr std::uint8_t kProgramChange = 0xC0;

constexpr int kSetupEventCount = 36;

// One setup event. Events 0 to 3 carry their status byte; 4 to 35 rely on the running status of
// event 3 (Control Change), so they are controller number and value only.
struct SetupEvent {
  std::uint8_t status;  // status nibble, or 0 for running status
  std::uint8_t data1;
  std::uint8_t data2;
  bool hasData2;
};

constexpr std::uint8_t kChannelVolumeEvent = 31;  // its value is the device's channel volume

constexpr std::array<SetupEvent, kSetupEventCount> kSetupEvents{{
    {kPitchBend, 0x00, 0x40, true},      //  0 pitch bend centre (0x2000)
    {kControlChange, 0x00, 0x08, true},  //  1 bank select MSB 8
    {kProgramChange, 0x50, 0, false},    //  2 program 0x50: with bank 8 the sine wave lead
    {kControlChange, 0x65, 0x00, true},  //  3 RPN MSB 0
    {0, 0x64, 0x00, true},               //  4 RPN LSB 0: pitch bend sensitivity
    {0, 0x06, 0x18, true},               //  5 data entry 24: bend range +-24 semitones
    {0, 0x63, 0x02, true},               //  6 NRPN MSB 2
    {0, 0x62, 0x00, true},               //  7 NRPN LSB 0
    {0, 0x06, 0x00, true},               //  8 data entry MSB 0
    {0, 0x26, 0x00, true},               //  9 data entry LSB 0
    {0, 0x63, 0x03, true},               // 10 NRPN MSB 3
    {0, 0x62, 0x01, true},               // 11 NRPN LSB 1
    {0, 0x06, 0x00, true},               // 12 data entry MSB 0
    {0, 0x26, 0x00, true},               // 13 data entry LSB 0
    {0, 0x49, 0x00, true},               // 14 attack time 0
    {0, 0x4B, 0x00, true},               // 15 decay time 0
    {0, 0x48, 0x00, true},               // 16 release time 0
    {0, 0x63, 0x06, true},               // 17 NRPN MSB 6
    {0, 0x62, 0x00, true},               // 18 NRPN LSB 0
    {0, 0x06, 0x00, true},               // 19 data entry MSB 0
    {0, 0x26, 0x00, true},               // 20 data entry LSB 0
    {0, 0x63, 0x06, true},               // 21 NRPN MSB 6
    {0, 0x62, 0x01, true},               // 22 NRPN LSB 1
    {0, 0x06, 0x7F, true},               // 23 data entry MSB 127
    {0, 0x26, 0x00, true},               // 24 data entry LSB 0
    {0, 0x5B, 0x00, true},               // 25 reverb send 0
    {0, 0x63, 0x01, true},               // 26 NRPN MSB 1
    {0, 0x62, 0x63, true},               // 27 NRPN LSB 0x63: envelope attack time
    {0, 0x06, 0x00, true},               // 28 data entry MSB 0
    {0, 0x62, 0x66, true},               // 29 NRPN LSB 0x66: envelope release time
    {0, 0x06, 0x00, true},               // 30 data entry MSB 0
    {0, 0x07, 0x7F, true},               // 31 channel volume (the device's value)
    {0, 0x63, 0x02, true},               // 32 NRPN MSB 2
    {0, 0x62, 0x02, true},               // 33 NRPN LSB 2
    {0, 0x06, 0x3C, true},               // 34 data entry MSB 60
    {0, 0x26, 0x00, true},               // 35 data entry LSB 0
}};

constexpr std::uint8_t kHeaderChunk[] = {
    'M',  'T',  'h',  'd',   // chunk type
    0x00, 0x00, 0x00, 0x06,  // chunk length 6
    0x00, 0x01,              // format 1: simultaneous tracks
};

constexpr std::uint8_t kTrackChunkType[] = {'M', 'T', 'r', 'k'};
constexpr std::uint8_t kLengthPlaceholder[] = {0, 0, 0, 0};
constexpr std::uint8_t kEndOfTrack[] = {0xFF, 0x2F, 0x00};

constexpr std::uint8_t kSetTempoMeta[] = {0xFF, 0x51, 0x03};
// GS Reset: Roland (41), device 10, GS model (42), DT1 (12), address 40 00 7F, data 00, checksum.
constexpr std::uint8_t kGsReset[] = {0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12,
                                     0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
// Universal real-time Master Volume to all devices, LSB 00, MSB 7F (full volume).
constexpr std::uint8_t kMasterVolume[] = {0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x7F, 0xF7};

void beginTrack(SmfImage& image) {
  image.put(kTrackChunkType);
  image.put(kLengthPlaceholder);
}

void endTrack(SmfImage& image, std::size_t trackStart) {
  image.patchLength(trackStart + 4, static_cast<std::uint32_t>(image.size() - trackStart - 8));
}

void writeSetupBlock(SmfImage& image, int channel, const SmfLayout& layout) {
  for (int e = 0; e < kSetupEventCount; ++e) {
    const SetupEvent& event = kSetupEvents[static_cast<std::size_t>(e)];
    writeVariableLength(image, setupDeltaTime(layout.timeBase, e));
    if (event.status != 0)
      image.put(static_cast<std::uint8_t>(event.status | channel));
    image.put(event.data1);
    if (event.hasData2) {
      image.put(e == kChannelVolumeEvent ? static_cast<std::uint8_t>(layout.channelVolume)
                                         : event.data2);
    }
  }
}

}  // namespace

void writeConductorTrack(SmfImage& image, const SmfLayout& layout) {
  const std::size_t start = image.size();
  beginTrack(image);
  const std::uint32_t tempo = tempoMicroseconds(layout.tempo);
  image.put(0);  // tick 0: Set Tempo
  image.put(kSetTempoMeta);
  image.put({static_cast<std::uint8_t>(tempo >> 16), static_cast<std::uint8_t>(tempo >> 8),
             static_cast<std::uint8_t>(tempo)});
  image.put(0);  // tick 0: GS Reset
  image.put(kGsReset);
  writeVariableLength(image, static_cast<std::uint32_t>(layout.timeBase));  // one quarter later
  image.put(kMasterVolume);
  image.put(0);
  image.put(kEndOfTrack);
  endTrack(image, start);
}

std::uint32_t tempoMicroseconds(double tempo) {
  return static_cast<std::uint32_t>(std::trunc(60000000 / tempo + 0.5));
}

std::uint32_t setupDeltaTime(int timeBase, int event) {
  if (event == 0)
    return static_cast<std::uint32_t>(timeBase);  // one quarter note in
  // Events 1..35 spread over 0.7 of a quarter note, at absolute ticks floor(T*u/50).
  return static_cast<std::uint32_t>(timeBase * event / 50 - timeBase * (event - 1) / 50);
}

std::int64_t leadInTicks(int timeBase, std::int32_t startTime) {
  return std::int64_t{startTime} - timeBase - timeBase * 7 / 10;
}

void writeHeaderChunk(SmfImage& image, const SmfLayout& layout) {
  image.put(kHeaderChunk);
  image.put({0x00, static_cast<std::uint8_t>(layout.channels + 1)});  // track count
  image.put({static_cast<std::uint8_t>(layout.timeBase >> 8),         // division: ticks per
             static_cast<std::uint8_t>(layout.timeBase & 0xFF)});     // quarter note
}

void writeChannelTrack(SmfImage& image, int channel, const SmfLayout& layout,
                       const ChannelBodyWriter& writeBody) {
  const std::size_t start = image.size();
  beginTrack(image);
  writeSetupBlock(image, channel, layout);
  const std::int64_t pending =
      writeBody(channel, image, leadInTicks(layout.timeBase, layout.startTime));
  writeDeltaTime(image, pending);
  image.put(kEndOfTrack);
  endTrack(image, start);
}

void buildSmfImage(SmfImage& image, const SmfLayout& layout, const ChannelBodyWriter& writeBody) {
  image.clear();
  writeHeaderChunk(image, layout);
  for (int channel = 0; channel < layout.channels; ++channel)
    writeChannelTrack(image, channel, layout, writeBody);
  writeConductorTrack(image, layout);
}

}  // namespace tessaline
