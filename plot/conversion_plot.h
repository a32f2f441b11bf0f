#pragma once

#include <string>

#include "convert/conversion_settings.h"
#include "report/read_back.h"

namespace tessaline {

// An SVG picture of a conversion on a log-frequency axis over time: the DAT partials (darker where
// louder, dashed where they are not rendered), each channel's notes as bars at their note numbers
// with the bent pitch drawn over them, note splits and channel moves marked, axes in seconds and
// note names, and a legend.
std::string conversionPlotSvg(const ConversionReadBack& back, const ConversionSettings& settings);

// text made safe for XML character data and attribute values: markup characters escaped, control
// characters and bytes that are not UTF-8 replaced by U+FFFD.
std::string xmlText(const std::string& text);

}  // namespace tessaline
