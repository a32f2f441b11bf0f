#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "plot/conversion_plot.h"
#include "report/read_back.h"
#include "tests/apps/cli/cli_run.h"
#include "tests/support/dat_builder.h"
#include "tests/support/temp_folder.h"

namespace tessaline {
namespace {

using testing::CliRun;
using testing::DatBuilder;
using testing::TempFolder;
constexpr auto& run = testing::runCli;

constexpr std::size_t kMaxPictureBytes = 2'000'000;
constexpr int kFramesPerMinute = 3600;

// The text of the group of DAT partials: everything from its opening tag to its end.
std::string partialGroup(const std::string& svg) {
  const auto begin = svg.find("<g fill=\"none\" stroke=\"#000000\"");
  EXPECT_NE(begin, std::string::npos);
  return svg.substr(begin, svg.find("</g>", begin) - begin);
}

std::string pictureOf(const std::vector<std::string>& arguments, const std::string& svgPath) {
  const CliRun r = run(arguments);
  EXPECT_EQ(r.status, kExitConverted) << r.err;
  const auto bytes = testing::readBytes(svgPath);
  return {bytes.begin(), bytes.end()};
}

// Long files of two kinds, each far longer than the picture has pixel columns: speech (the
// bundled example over and over, its slots changing partials all the time), and all eight slots
// gliding and swelling in every frame. Their pictures stay small however long the file is.
TEST(PlotOutput, ThePictureOfAnyLengthStaysSmall) {
  const auto speech = testing::readBytes(TESSALINE_TEST_DATA_DIR "/../../examples/speech.dat");
  ASSERT_FALSE(speech.empty());
  for (const int minutes : {10, 60}) {
    TempFolder folder;
    std::vector<std::uint8_t> looped;
    looped.reserve(static_cast<std::size_t>(minutes) * kFramesPerMinute * 64);
    while (looped.size() < looped.capacity())
      looped.insert(looped.end(), speech.begin(), speech.end());
    looped.resize(static_cast<std::size_t>(minutes) * kFramesPerMinute * 64);
    testing::writeBytes(folder.file("speech.dat"), looped);

    DatBuilder gliding(minutes * kFramesPerMinute);
    for (int f = 0; f < minutes * kFramesPerMinute; ++f) {
      const double t = f / 60.0;
      const double f0 = 220.0 * std::pow(2.0, std::sin(t / 7.0)) * (1.0 + 0.01 * std::sin(35 * t));
      for (int slot = 0; slot < 8; ++slot) {
        const double level = 0.5 + 0.5 * std::sin(t * (slot + 1) / 3.0);
        gliding.set(f, slot, static_cast<std::int32_t>(1000 + 999000 * level / (slot + 1)),
                    static_cast<std::int32_t>(std::lround(f0 * (slot + 1) * 10.0)));
      }
    }
    testing::writeBytes(folder.file("gliding.dat"), gliding.bytes());

    for (const char* name : {"speech", "gliding"}) {
      SCOPED_TRACE(std::string(name) + ", " + std::to_string(minutes) + " minutes");
      const std::string svg = pictureOf({"--plot", folder.file(std::string(name) + ".dat")},
                                        folder.file(std::string(name) + ".plot.svg"));
      EXPECT_LE(svg.size(), kMaxPictureBytes);
      EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
      EXPECT_NE(partialGroup(svg).find("<path d=\"M"), std::string::npos) << "partials drawn";
    }
  }
}

// A window of a long file is drawn with every frame in it: a partial that moves in every frame
// has a point for each of them, at the frame's centre, and nothing from outside the window.
TEST(PlotOutput, AWindowShowsEveryFrameInIt) {
  TempFolder folder;
  constexpr int kFrames = 3000;  // 50 s, more frames than pixel columns
  DatBuilder dat(kFrames);
  for (int f = 0; f < kFrames; ++f)
    dat.set(f, 0, 500000, 4400 + f);  // rising by a tenth of a hertz a frame
  testing::writeBytes(folder.file("rise.dat"), dat.bytes());
  const std::string svgPath = folder.file("rise.plot.svg");

  const std::string whole = pictureOf({"--plot", folder.file("rise.dat")}, svgPath);
  const std::string window =
      pictureOf({"--plot", "--plot-range=10:20", folder.file("rise.dat")}, svgPath);
  EXPECT_NE(window.find("3000 frames, 10.0 to 20.0 s</text>"), std::string::npos);

  const std::string points = partialGroup(window);
  const auto count = [&points](char command) {
    return static_cast<int>(std::count(points.begin(), points.end(), command));
  };
  // Frames 600 to 1199 lie in the window, with at most one to spare on either side.
  EXPECT_GE(count('L'), 600);
  EXPECT_LE(count('L'), 602);
  EXPECT_EQ(count('M'), 1) << "one unbroken line";
  // The plotting area is 926 pixels wide from x = 64: frame 600 is centred 0.77 px in.
  EXPECT_NE(points.find("L64.8 "), std::string::npos);
  EXPECT_NE(points.find("L989.2 "), std::string::npos);

  // The whole file at once has no more than a stroke per pixel column for the partial.
  const std::string merged = partialGroup(whole);
  EXPECT_LE(std::count(merged.begin(), merged.end(), 'v'), 926);
  EXPECT_GT(std::count(merged.begin(), merged.end(), 'v'), 900);
}

// The workbench's windows: one with more frames than pixel columns is drawn column by column, a
// stroke a column at most; one with fewer is drawn frame by frame, as the command line draws it.
TEST(PlotOutput, AWindowCanBeDrawnColumnByColumn) {
  constexpr int kFrames = 3000;
  DatBuilder dat(kFrames);
  for (int f = 0; f < kFrames; ++f)
    dat.set(f, 0, 500000, 4400 + f);
  const std::vector<AnalysisFrame> frames = dat.frames();
  // A MIDI file with a conductor track alone: every channel silent.
  const std::vector<std::uint8_t> midi{'M', 'T', 'h', 'd',  0,    0,    0,    6,   0,
                                       1,   0,   1,   0x01, 0xE0, 'M',  'T',  'r', 'k',
                                       0,   0,   0,   4,    0x00, 0xFF, 0x2F, 0x00};
  ConversionSettings settings;
  settings.datPath = "rise.dat";
  ReadBackResult read = readBackConversion(settings, std::span(frames), midi, "rise.mid");
  ASSERT_EQ(read.error, "");

  const PlotRange longWindow{0.0, 40.0};  // 2400 frames
  const std::string columns = partialGroup(
      conversionPlotSvg(read.readBack, settings, longWindow, WindowDetail::pixelColumns));
  EXPECT_EQ(std::count(columns.begin(), columns.end(), 'L'), 0);
  EXPECT_LE(std::count(columns.begin(), columns.end(), 'v'), 926);
  EXPECT_GT(std::count(columns.begin(), columns.end(), 'v'), 900);
  const std::string everyFrame =
      partialGroup(conversionPlotSvg(read.readBack, settings, longWindow));
  EXPECT_GE(std::count(everyFrame.begin(), everyFrame.end(), 'L'), 2400);

  const PlotRange shortWindow{10.0, 20.0};  // 600 frames
  EXPECT_EQ(conversionPlotSvg(read.readBack, settings, shortWindow, WindowDetail::pixelColumns),
            conversionPlotSvg(read.readBack, settings, shortWindow));
}

// Where frames share a pixel column the column keeps their extremes: a partial that trills a
// semitone in every frame shows both pitches in every column, not one frame's.
TEST(PlotOutput, MergedColumnsKeepTheExtremes) {
  TempFolder folder;
  constexpr int kFrames = 6000;  // about six frames a column
  DatBuilder dat(kFrames);
  for (int f = 0; f < kFrames; ++f)
    dat.set(f, 0, 500000, f % 2 == 0 ? 4400 : 4662);
  testing::writeBytes(folder.file("trill.dat"), dat.bytes());
  const std::string svg =
      pictureOf({"--plot", folder.file("trill.dat")}, folder.file("trill.plot.svg"));
  const std::string group = partialGroup(svg);
  const auto count = [&group](const std::string& text) {
    int found = 0;
    for (auto at = group.find(text); at != std::string::npos; at = group.find(text, at + 1))
      ++found;
    return found;
  };
  // One stroke at each pitch in each of the 926 columns: the second a move down from the first.
  EXPECT_EQ(count("M"), 926);
  EXPECT_EQ(count("m0 "), 926);
  EXPECT_EQ(count("v3"), 2 * 926);
}

}  // namespace
}  // namespace tessaline
