#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "convert/conversion_settings.h"

namespace tessaline {

enum class ReportFormat { none, text, json };

// What tessaline-cli makes beyond the MIDI file: a fidelity report, a rendered preview, a picture.
struct OutputOptions {
  ReportFormat report = ReportFormat::none;
  bool render = false;
  std::optional<std::string> wavPath;  // --render=FILE.wav; else beside the DAT file
  std::optional<std::string> soundFont;
  std::optional<double> renderGain;  // --render-gain=DB: fixed, instead of a peak at -1 dBFS
  bool plot = false;
  std::optional<std::string> svgPath;  // --plot=FILE.svg; else beside the DAT file

  bool any() const { return report != ReportFormat::none || render || plot; }
  // With a JSON report stdout carries the JSON alone; every other line goes to stderr.
  bool jsonOnStdout() const { return report == ReportFormat::json; }
};

enum class OptionMatch { notOurs, taken, refused };

// Reads the option name (value: the text after '=', if any) when it is one of the output options.
// nextArgument takes the following argument, for --soundfont FILE. A refused option leaves its
// usage error in error.
OptionMatch parseOutputOption(const std::string& name, const std::optional<std::string>& value,
                              const std::function<std::optional<std::string>()>& nextArgument,
                              OutputOptions& options, std::string& error);

// The usage error of options that cannot go together with this many files, or nothing.
std::optional<std::string> checkOutputOptions(const OutputOptions& options, std::size_t fileCount);

// The help text of the output options.
extern const char* const kOutputOptionsUsage;

// Makes the outputs asked for, after a conversion with these settings succeeded. Reports go to
// out; notes of files written go to out, or to err with a JSON report; failures go to err with
// the file's name. Returns false when one of the outputs failed.
bool produceOutputs(const OutputOptions& options, const ConversionSettings& settings,
                    const std::string& file, std::ostream& out, std::ostream& err);

}  // namespace tessaline
