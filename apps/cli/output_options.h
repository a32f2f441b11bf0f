#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "convert/conversion_settings.h"
#include "platform/file_identity.h"
#include "plot/conversion_plot.h"
#include "preview/sine_render.h"

namespace tessaline {

enum class ReportFormat { none, text, json };

// What tessaline-cli makes beyond the MIDI file: a fidelity report, a rendered preview, a picture.
struct OutputOptions {
  ReportFormat report = ReportFormat::none;
  bool render = false;
  std::optional<std::string> wavPath;  // --render=FILE.wav; else NAME.preview.wav beside the DAT
  std::optional<std::string> soundFont;
  std::optional<double> renderGain;  // --render-gain=DB: fixed, instead of a peak at -1 dBFS
  bool plot = false;
  std::optional<std::string> svgPath;  // --plot=FILE.svg; else NAME.plot.svg beside the DAT
  std::optional<PlotRange> plotRange;  // --plot-range=START:END

  bool any() const { return report != ReportFormat::none || render || plot; }
  // With a JSON report stdout carries the JSON alone; every other line goes to stderr.
  bool jsonOnStdout() const { return report == ReportFormat::json; }
};

enum class OptionMatch { notOurs, taken, refused };

// START:END in seconds from the first frame, 0 <= START < END <= 10000000, as plain decimal
// numbers.
std::optional<PlotRange> plotRangeFrom(const std::string& text);

// Reads the option name when it is one of the output options. value is what the option scanner
// found: always there for the options that need one. A refused option leaves its usage error in
// error.
OptionMatch parseOutputOption(const std::string& name, const std::optional<std::string>& value,
                              OutputOptions& options, std::string& error);

// The usage error of options that cannot go together with this many files, or nothing.
std::optional<std::string> checkOutputOptions(const OutputOptions& options, std::size_t fileCount);

// The help text of the output options.
extern const char* const kOutputOptionsUsage;

// The default names of the preview and the picture (defaultPreviewPath, defaultPlotPath) live
// with the preview and the picture.

// A file a run reads or writes, and what it is to the user ("the SoundFont").
struct RunFile {
  RunFile(std::string path, std::string role)
      : path(std::move(path)), role(std::move(role)), identity(this->path) {}
  std::string path;
  std::string role;
  FileIdentity identity;
};

// The files a run reads: every DAT file given and the SoundFont.
std::vector<RunFile> inputsOfRun(const OutputOptions& options,
                                 const std::vector<std::string>& datFiles);

// What the conversion of one DAT file writes, in order: the MIDI file, the picture, the preview.
std::vector<RunFile> outputsOf(const OutputOptions& options, const ConversionSettings& settings);

// The refusal of the first of outputs that names an input of the run, an output written before
// (earlier) or one before it in outputs, as "OUT: not written: ..."; nothing when none does.
std::optional<std::string> outputClash(const std::vector<RunFile>& inputs,
                                       const std::vector<RunFile>& earlier,
                                       const std::vector<RunFile>& outputs);

// Makes the outputs asked for, after a conversion with these settings succeeded. Reports go to
// out; notes of files written go to out, or to err with a JSON report; failures go to err with
// the file's name. Returns false when one of the outputs failed.
bool produceOutputs(const OutputOptions& options, const ConversionSettings& settings,
                    const std::string& file, std::ostream& out, std::ostream& err);

}  // namespace tessaline
