#pragma once

#include <string>

#include "convert/conversion_settings.h"
#include "report/fidelity.h"

namespace tessaline {

// The report as a short table for a terminal, several lines ending in a newline.
std::string reportText(const FidelityReport& report, const ConversionSettings& settings);

// The report as one line of JSON (no newline), for the schema in docs/report.md. file names the DAT
// file the report is about.
std::string reportJson(const FidelityReport& report, const ConversionSettings& settings,
                       const std::string& file);

// text as a JSON string literal: quotes, escapes, and bytes that are not UTF-8 as U+FFFD.
std::string jsonString(const std::string& text);

}  // namespace tessaline
