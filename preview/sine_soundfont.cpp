#include "preview/sine_soundfont.h"

#include <cmath>
#include <numbers>
#include <string_view>

namespace tessaline {
namespace {

// One cycle of the sample; the sample holds whole cycles so that its loop joins seamlessly.
constexpr int kCycleSamples = 100;
constexpr int kCycles = 40;
constexpr int kLoopStart = 10 * kCycleSamples;
constexpr int kLoopEnd = 30 * kCycleSamples;
constexpr int kGuardSamples = 46;  // zero samples every sample must be followed by

// SoundFont generator numbers.
enum Generator : std::uint16_t {
  kInitialFilterFc = 8,
  kReleaseVolEnv = 38,
  kInstrument = 41,
  kSampleId = 53,
  kSampleModes = 54,
  kFineTune = 52,  // the destination of the synthesiser's default pitch-wheel modulator
  kOverridingRootKey = 58,
};

// Modulator sources: the pitch wheel as a bipolar linear source, and the bend sensitivity (RPN 0)
// as a unipolar one, exactly as the default pitch-wheel modulator names them. A modulator with the
// same sources and destination at instrument level replaces the default one.
constexpr std::uint16_t kPitchWheelBipolar = 0x020E;
constexpr std::uint16_t kPitchWheelSensitivity = 0x0010;
// The sensitivity source reads semitones / 128: 24 semitones then give 0.1875 x 12800 = 2400
// cents, where the default amount of 12700 gives 2381.25.
constexpr std::int16_t kPitchWheelCents = 12800;

class Riff {
 public:
  void u8(std::uint8_t v) { bytes.push_back(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v & 0xFF));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v & 0xFFFF));
    u16(static_cast<std::uint16_t>(v >> 16));
  }
  void text(std::string_view tag) {
    for (const char c : tag)
      u8(static_cast<std::uint8_t>(c));
  }
  // A fixed-length name, padded with NUL bytes.
  void name(std::string_view value, std::size_t length = 20) {
    for (std::size_t i = 0; i < length; ++i)
      u8(i < value.size() ? static_cast<std::uint8_t>(value[i]) : 0);
  }
  // Opens a chunk; close() fills its length and pads it to an even size.
  std::size_t open(std::string_view tag) {
    text(tag);
    u32(0);
    return bytes.size();
  }
  void close(std::size_t start) {
    const auto length = static_cast<std::uint32_t>(bytes.size() - start);
    for (int i = 0; i < 4; ++i)
      bytes[start - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    if (length % 2)
      u8(0);
  }
  std::size_t openList(std::string_view tag, std::string_view listType) {
    const std::size_t start = open(tag);
    text(listType);
    return start;
  }

  std::vector<std::uint8_t> bytes;
};

void generator(Riff& riff, std::uint16_t type, std::int16_t amount) {
  riff.u16(type);
  riff.i16(amount);
}

void info(Riff& riff) {
  const auto list = riff.openList("LIST", "INFO");
  auto chunk = riff.open("ifil");
  riff.u16(2);
  riff.u16(1);
  riff.close(chunk);
  chunk = riff.open("isng");
  riff.name("EMU8000", 8);
  riff.close(chunk);
  chunk = riff.open("INAM");
  riff.name("Tessaline sine", 16);
  riff.close(chunk);
  riff.close(list);
}

void samples(Riff& riff) {
  const auto list = riff.openList("LIST", "sdta");
  const auto chunk = riff.open("smpl");
  for (int i = 0; i < kCycleSamples * kCycles; ++i) {
    const double phase = 2.0 * std::numbers::pi * (i % kCycleSamples) / kCycleSamples;
    riff.i16(static_cast<std::int16_t>(std::lround(kSinePeak * std::sin(phase))));
  }
  for (int i = 0; i < kGuardSamples; ++i)
    riff.i16(0);
  riff.close(chunk);
  riff.close(list);
}

// The sample rate that puts one cycle of kCycleSamples at 440 Hz plus kSineSharpCents at the root
// key; the field is whole hertz, 0.01 cent from the aim.
std::uint32_t sampleRate() {
  return static_cast<std::uint32_t>(
      std::lround(440.0 * kCycleSamples * std::exp2(kSineSharpCents / 1200.0)));
}

void presetData(Riff& riff) {
  const auto list = riff.openList("LIST", "pdta");
  struct Preset {
    std::string_view name;
    std::uint16_t program, bank;
  };
  constexpr Preset kPresets[] = {{"Sine", 80, 0}, {"Sine GS", 80, 8}};
  auto chunk = riff.open("phdr");
  std::uint16_t bag = 0;
  for (const Preset& preset : kPresets) {
    riff.name(preset.name);
    riff.u16(preset.program);
    riff.u16(preset.bank);
    riff.u16(bag++);
    riff.u32(0);  // library, genre, morphology: unused
    riff.u32(0);
    riff.u32(0);
  }
  riff.name("EOP");
  riff.u16(0);
  riff.u16(0);
  riff.u16(bag);
  riff.u32(0);
  riff.u32(0);
  riff.u32(0);
  riff.close(chunk);

  chunk = riff.open("pbag");  // one zone a preset, each holding one generator: the instrument
  for (std::uint16_t b = 0; b <= bag; ++b) {
    riff.u16(b);
    riff.u16(0);
  }
  riff.close(chunk);
  chunk = riff.open("pmod");
  riff.name("", 10);  // only the terminal record
  riff.close(chunk);
  chunk = riff.open("pgen");
  for (std::uint16_t b = 0; b < bag; ++b)
    generator(riff, kInstrument, 0);
  generator(riff, 0, 0);
  riff.close(chunk);

  chunk = riff.open("inst");
  riff.name("Sine");
  riff.u16(0);
  riff.name("EOI");
  riff.u16(1);
  riff.close(chunk);

  constexpr int kInstrumentGenerators = 5;
  chunk = riff.open("ibag");
  riff.u16(0);
  riff.u16(0);
  riff.u16(kInstrumentGenerators);
  riff.u16(1);
  riff.close(chunk);

  chunk = riff.open("imod");
  riff.u16(kPitchWheelBipolar);
  riff.u16(kFineTune);
  riff.i16(kPitchWheelCents);
  riff.u16(kPitchWheelSensitivity);
  riff.u16(0);  // linear transform
  riff.name("", 10);
  riff.close(chunk);

  chunk = riff.open("igen");
  generator(riff, kInitialFilterFc, 13500);  // the filter fully open
  generator(riff, kReleaseVolEnv, kSineReleaseTimecents);
  generator(riff, kSampleModes, 1);  // loop while the key is held and through the release
  generator(riff, kOverridingRootKey, kSineRootKey);
  generator(riff, kSampleId, 0);  // always the zone's last generator
  generator(riff, 0, 0);
  riff.close(chunk);

  chunk = riff.open("shdr");
  riff.name("Sine");
  riff.u32(0);
  riff.u32(kCycleSamples * kCycles);
  riff.u32(kLoopStart);
  riff.u32(kLoopEnd);
  riff.u32(sampleRate());
  riff.u8(kSineRootKey);
  riff.u8(0);   // pitch correction, cents
  riff.u16(0);  // sample link
  riff.u16(1);  // mono sample
  riff.name("EOS", 46);
  riff.close(chunk);
  riff.close(list);
}

}  // namespace

std::vector<std::uint8_t> sineSoundFont() {
  Riff riff;
  const auto file = riff.openList("RIFF", "sfbk");
  info(riff);
  samples(riff);
  presetData(riff);
  riff.close(file);
  return riff.bytes;
}

}  // namespace tessaline
