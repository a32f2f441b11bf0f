/*
 * Checks the generated SoundFont twice: its bytes are read directly, by walking the RIFF chunks to
 * the preset headers and the instrument modulators, and the file is then loaded into FluidSynth to
 * see which presets it offers.
 */
#include "preview/sine_soundfont.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/temp_folder.h"

namespace tessaline {
namespace {

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Offset of the data of the first chunk with this tag, found by walking the chunks from the top.
std::size_t chunkData(const std::vector<std::uint8_t>& b, const char* tag, std::size_t from = 12,
                      std::size_t end = 0) {
  // An `end` of 0 stands for the whole file. The default start of 12 skips "RIFF", the size and
  // the form type.
  end = end ? end : b.size();
  for (std::size_t at = from; at + 8 <= end;) {
    const std::uint32_t length = u32(b, at + 4);
    if (std::memcmp(&b[at], tag, 4) == 0)
      return at + 8;
    if (std::memcmp(&b[at], "LIST", 4) == 0) {
      // A LIST's data opens with a four-byte type, so its inner chunks begin 12 bytes after the
      // LIST itself.
      if (const std::size_t inner = chunkData(b, tag, at + 12, at + 8 + length))
        return inner;
    }
    // Chunks start at even offsets: one of length 5 takes 8 + 5 + 1 = 14 bytes.
    at += 8 + length + (length % 2);
  }
  // No chunk's data can start at 0, so 0 means not found.
  return 0;
}

TEST(SineSoundFont, IsAWellFormedRiffFileWithBothPresets) {
  const auto bytes = sineSoundFont();
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(u32(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "sfbk");

  const std::size_t phdr = chunkData(bytes, "phdr");
  ASSERT_NE(phdr, 0u);
  const struct { std::uint16_t program, bank; } presets[] = {{80, 0}, {80, 8}};
  // A preset header is 38 bytes: 20 for the name, then the program and the bank.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(u16(bytes, phdr + 38 * i + 20), presets[i].program);
    EXPECT_EQ(u16(bytes, phdr + 38 * i + 22), presets[i].bank);
  }
}

TEST(SineSoundFont, ReplacesThePitchWheelModulatorSo24SemitonesAre2400Cents) {
  const auto bytes = sineSoundFont();
  const std::size_t imod = chunkData(bytes, "imod");
  ASSERT_NE(imod, 0u);
  EXPECT_EQ(u16(bytes, imod), 0x020E);      // pitch wheel, bipolar
  EXPECT_EQ(u16(bytes, imod + 2), 52);      // fine tune, as the default modulator
  // The standard's default amount of 12700 would give only 2381.25 cents at a sensitivity of 24.
  // The other fields must equal the default modulator's, or this one would add to it instead of
  // replacing it.
  EXPECT_EQ(u16(bytes, imod + 4), 12800);   // x 24/128 = 2400 cents
  EXPECT_EQ(u16(bytes, imod + 6), 0x0010);  // scaled by the bend sensitivity
  EXPECT_EQ(u16(bytes, imod + 8), 0);
}

TEST(SineSoundFont, LoadsInTheSynthesiserWithTheProgramTheTracksSelect) {
  testing::TempFolder folder;
  const std::string path = folder.file("sine.sf2");
  testing::writeBytes(path, sineSoundFont());
  ASSERT_TRUE(fluid_is_soundfont(path.c_str()));
  fluid_settings_t* settings = new_fluid_settings();
  fluid_synth_t* synth = new_fluid_synth(settings);
  const int id = fluid_synth_sfload(synth, path.c_str(), 0);
  ASSERT_NE(id, FLUID_FAILED);
  fluid_sfont_t* font = fluid_synth_get_sfont_by_id(synth, id);
  // The bank comes before the program here, the reverse of the order in the file.
  EXPECT_NE(fluid_sfont_get_preset(font, 8, 80), nullptr);
  EXPECT_NE(fluid_sfont_get_preset(font, 0, 80), nullptr);
  EXPECT_EQ(fluid_sfont_get_preset(font, 0, 0), nullptr);
  // The synth goes first, because it uses the settings until it is deleted; `font` belongs to it
  // and ends with it.
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
}

}  // namespace
}  // namespace tessaline
