#pragma once

#include <optional>
#include <string>

#include "convert/conversion_settings.h"
#include "report/read_back.h"

namespace tessaline {

// The picture's width in its own units, and where its time axis runs: the picture's first second
// (0, or a range's start) at kPlotTimeLeft, its last at kPlotTimeRight.
inline constexpr double kPlotWidth = 1250.0;
inline constexpr double kPlotTimeLeft = 64.0;
inline constexpr double kPlotTimeRight = 990.0;

// A time window of the picture, in seconds from the first frame; start < end.
struct PlotRange {
  double start = 0.0;
  double end = 0.0;
};

// An SVG picture of a conversion on a log-frequency axis over time: the DAT partials (darker where
// louder, dashed where they are not rendered), each channel's notes as bars at their note numbers
// with the bent pitch drawn over them, note splits and channel moves marked, axes in seconds and
// note names, and a legend. Its size is bounded at any length: where frames share a pixel column,
// the column shows the pixels their partials and notes pass through. With a range, only that window
// is drawn, with every frame in it.
// A window whose frames outnumber the pixel columns can instead be drawn column by column, as
// the whole file is, which keeps its size bounded however long the window (the workbench's
// zoomed views of a long recording).
enum class WindowDetail { everyFrame, pixelColumns };
std::string conversionPlotSvg(const ConversionReadBack& back, const ConversionSettings& settings,
                              const std::optional<PlotRange>& range = std::nullopt,
                              WindowDetail detail = WindowDetail::everyFrame);

// The picture's default name beside its DAT file: "voice.dat" gives "voice.plot.svg".
std::string defaultPlotPath(const std::string& datPath);

// text made safe for XML character data and attribute values: markup characters escaped, control
// characters and bytes that are not UTF-8 replaced by U+FFFD.
std::string xmlText(const std::string& text);

}  // namespace tessaline
