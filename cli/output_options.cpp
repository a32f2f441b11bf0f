/*
 * Handles the options for what is made after a conversion: a report, an SVG picture and a rendered
 * WAV file. parseOutputOption fills OutputOptions one option at a time, checkOutputOptions then
 * judges the combination, and produceOutputs does the work for one DAT file. It reads the
 * conversion back once and passes that result to the report, the picture and the preview. Failures
 * are written to err and returned as false. Rendering is compiled in only with TESSALINE_PREVIEW.
 */
#include "cli/output_options.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <new>
#include <system_error>

#include "cli/shared_outputs.h"
#include "platform/replace_file.h"
#include "plot/conversion_plot.h"
#include "report/fidelity.h"
#include "report/read_back.h"
#include "report/report_format.h"

#ifdef TESSALINE_PREVIEW
#include "preview/midi_render.h"
#endif

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tessaline {

const char* const kOutputOptionsUsage =
    "  --report[=text|json]    after converting, compare the MIDI file with the DAT file\n"
    "                          (text by default; JSON: one object a line, alone on stdout)\n"
    "  --render[=FILE.wav]     render the MIDI file to a WAV file (default: beside the DAT\n"
    "                          file, FILE.wav)\n"
    "  --soundfont FILE.sf2    render with this SoundFont instead of the built-in sine\n"
    "  --plot[=FILE.svg]       draw the partials and the notes as an SVG picture (default:\n"
    "                          beside the DAT file, FILE.svg)\n"
    "                          --report, --render and --plot take a value only after '=';\n"
    "                          an output name given so needs a single DAT file.\n";

namespace {

// The DAT path with its last three bytes replaced, as the MIDI file's name is formed.
std::string besideDat(const ConversionSettings& settings, const char* extension) {
  // The dot stays, so extension is given without one: "take.dat" with "svg" becomes "take.svg".
  // The path must have at least three bytes.
  return settings.datPath.substr(0, settings.datPath.size() - 3) + extension;
}

#ifdef TESSALINE_PREVIEW
// Seconds of recording, not of rendering time: at 60 frames a second the progress line appears
// from 600 frames on.
constexpr double kProgressMinSeconds = 10.0;  // shorter renders finish before a line helps

// The installed font is preferred to the one in the build tree. With the error_code overload a
// path that cannot be examined counts as missing instead of throwing.
std::optional<std::string> defaultSoundFont() {
  std::error_code error;
  for (const char* path : {TESSALINE_INSTALLED_SOUNDFONT, TESSALINE_BUILD_SOUNDFONT}) {
    if (std::filesystem::is_regular_file(path, error))
      return path;
  }
  return std::nullopt;
}

bool onTerminal(const std::ostream& err) {
#ifdef _WIN32
  (void)err;
  return false;
#else
  // Comparing addresses keeps the escape codes out of any other stream a caller passes, even when
  // descriptor 2 is a terminal.
  return &err == &std::cerr && ::isatty(2) == 1;
#endif
}

bool render(const OutputOptions& options, const ConversionSettings& settings,
            const ConversionReadBack& back, const std::string& file, std::ostream& info,
            std::ostream& err) {
  if (back.dat.empty()) {
    err << file << ": nothing to render: the DAT file has no frames\n";
    return false;
  }
  std::string soundFont;
  if (options.soundFont) {
    soundFont = *options.soundFont;
  } else if (const auto builtIn = defaultSoundFont()) {
    soundFont = *builtIn;
  } else {
    err << file << ": the built-in SoundFont is missing (looked for "
        << TESSALINE_INSTALLED_SOUNDFONT << " and " << TESSALINE_BUILD_SOUNDFONT
        << "); name one with --soundfont\n";
    return false;
  }
  const std::string wav = options.wavPath.value_or(besideDat(settings, "wav"));
  // The last field is true just when the font came from defaultSoundFont() and not from
  // --soundfont.
  RenderRequest request{back.midiBytes, soundFont, wav, kDefaultRenderRate, {}, !options.soundFont};
  // A progress line on a terminal for renders of some length, as the analyser shows one:
  // "FILE: rendering 42 % (about 3 s left)", erased when done.
  const bool showProgress =
      onTerminal(err) && static_cast<double>(back.dat.size()) >= kProgressMinSeconds * 60.0;
  const auto started = std::chrono::steady_clock::now();
  if (showProgress) {
    // The callback captures locals of this function by reference, so it must not be called after
    // render returns.
    request.progress = [&](double share) {
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      // Assumes a steady pace: a quarter done after 3 s leaves 3 * 0.75 / 0.25 = 9 s. The test for
      // zero avoids a division by zero at the start.
      const double left = share > 0.0 ? elapsed * (1.0 - share) / share : 0.0;
      // The carriage return and the erase code redraw the same line, so a shorter text leaves no
      // tail of the longer one before it.
      err << "\r\033[K" << file << ": rendering " << static_cast<int>(share * 100.0) << " % (about "
          << static_cast<long long>(std::ceil(left)) << " s left)" << std::flush;
    };
  }
  const std::string error = renderMidi(request);
  if (showProgress)
    err << "\r\033[K" << std::flush;  // clear the progress line
  if (!error.empty()) {
    err << wav << ": " << error << "\n";
    return false;
  }
  info << wav << ": rendered with " << soundFont << "\n";
  return true;
}
#endif

bool plot(const OutputOptions& options, const ConversionSettings& settings,
          ConversionReadBack& back, std::ostream& info, std::ostream& err) {
  const std::string svgPath = options.svgPath.value_or(besideDat(settings, "svg"));
  const std::string svg = conversionPlotSvg(back, settings);
  // A view of svg's own bytes, not a copy: svg has to live until replaceFile returns.
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size());
  if (platform::replaceFile(svgPath, bytes) != platform::ReplaceStatus::replaced) {
    err << svgPath << ": cannot write the picture\n";
    return false;
  }
  info << svgPath << ": picture written\n";
  return true;
}

}  // namespace

// value is empty when the option had no '=', which differs from an empty text after it. Only
// --soundfont calls nextArgument, so in "--render take.dat" the name is left for the caller. error
// is set just when the result is refused, and notOurs leaves options unchanged.
OptionMatch parseOutputOption(const std::string& name, const std::optional<std::string>& value,
                              const std::function<std::optional<std::string>()>& nextArgument,
                              OutputOptions& options, std::string& error) {
  if (name == "--report") {
    if (!value || *value == "text") {
      options.report = ReportFormat::text;
    } else if (*value == "json") {
      options.report = ReportFormat::json;
    } else {
      error = "--report takes text or json, not '" + *value + "'";
      return OptionMatch::refused;
    }
    return OptionMatch::taken;
  }
  if (name == "--render" || name == "--plot") {
    const bool isRender = name == "--render";
    if (value && value->empty()) {
      error = name + "= needs a file name";
      return OptionMatch::refused;
    }
    (isRender ? options.render : options.plot) = true;
    // A bare option does not clear a name given earlier: "--render=a.wav --render" still writes
    // a.wav.
    if (value)
      (isRender ? options.wavPath : options.svgPath) = *value;
    return OptionMatch::taken;
  }
  if (name == "--soundfont") {
    const auto path = value ? value : nextArgument();
    if (!path || path->empty()) {
      error = "option '--soundfont' needs a file name";
      return OptionMatch::refused;
    }
    options.soundFont = *path;
    return OptionMatch::taken;
  }
  return OptionMatch::notOurs;
}

// Needs the complete options and the number of DAT files, so it belongs after parsing. Returns the
// message for the first rule broken, or nullopt when the combination is accepted.
std::optional<std::string> checkOutputOptions(const OutputOptions& options, std::size_t fileCount) {
#ifndef TESSALINE_PREVIEW
  if (options.render)
    return std::string("--render is not available in this build (it was made without FluidSynth)");
#endif
  if (options.soundFont && !options.render)
    return std::string("--soundfont is for --render");
  // One fixed name cannot serve several files, since each would replace the one before it. If both
  // names are given, the message mentions --render=.
  if (fileCount > 1 && (options.wavPath || options.svgPath)) {
    return std::string(options.wavPath ? "--render=" : "--plot=") +
           " names one output file: give a single DAT file, or leave the name out to write each "
           "one beside its DAT file";
  }
  return std::nullopt;
}

// The picture and the preview must not overwrite the DAT file, the MIDI file or each other.
std::optional<std::string> clashingOutput(const OutputOptions& options,
                                          const ConversionSettings& settings) {
  // The DAT and MIDI paths come first, and the loop below starts at 2 so that it reports only the
  // picture or the preview. The default names must be formed as in plot and render, or the check
  // would compare other paths than those written.
  std::vector<std::string> paths{settings.datPath, settings.outputPath()};
  if (options.plot)
    paths.push_back(options.svgPath.value_or(besideDat(settings, "svg")));
  if (options.render)
    paths.push_back(options.wavPath.value_or(besideDat(settings, "wav")));
  const auto shared = findSharedOutputs(paths);
  for (std::size_t i = 2; i < paths.size(); ++i) {
    if (shared[i])
      return paths[i];
  }
  return std::nullopt;
}

bool produceOutputs(const OutputOptions& options, const ConversionSettings& settings,
                    const std::string& file, std::ostream& out, std::ostream& err) {
  // With JSON on stdout the "written" and "rendered" lines go to err, so out carries nothing but
  // the JSON objects.
  std::ostream& info = options.jsonOnStdout() ? err : out;
  // Checked before the read back, so a clash stops the report as well and nothing has been written
  // yet.
  if (const auto clash = clashingOutput(options, settings)) {
    err << *clash << ": not written: it names the DAT file, the MIDI file or another output\n";
    return false;
  }
  // Running out of memory fails this one file with a message. A report already printed or a
  // picture already written stays.
  try {
    ReadBackResult read = readBackConversion(settings);
    if (!read.error.empty()) {
      err << file << ": cannot read the conversion back: " << read.error << "\n";
      return false;
    }
    ConversionReadBack& back = read.readBack;
    bool made = true;
    if (options.report != ReportFormat::none) {
      const FidelityReport report = measureFidelity(back.table(), settings, back.midi, back.frames);
      if (options.report == ReportFormat::json) {
        out << reportJson(report, settings, file) << "\n";
      } else {
        out << reportText(report, settings);
      }
    }
    // The call stands to the left of && so that it runs whatever made holds. The same order below
    // lets the preview be rendered after a failed picture, while the result stays false.
    if (options.plot)
      made = plot(options, settings, back, info, err) && made;
#ifdef TESSALINE_PREVIEW
    if (options.render)
      made = render(options, settings, back, file, info, err) && made;
#endif
    return made;
  } catch (const std::bad_alloc&) {
    err << file << ": not enough memory for the report, the picture or the preview\n";
    return false;
  }
}

}  // namespace tessaline
