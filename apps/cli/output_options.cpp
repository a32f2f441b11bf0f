/*
 * Turns the output switches of the command line into an OutputOptions, checks them against each
 * other and against the files of the run, and makes the report, the picture and the preview after
 * a conversion. parseOutputOption sees one switch at a time, so rules that span several wait for
 * checkOutputOptions. inputsOfRun and outputsOf list the files that outputClash compares.
 * produceOutputs works from the finished conversion, so it has to run after the MIDI file is
 * written.
 */
#include "apps/cli/output_options.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <new>
#include <string_view>
#include <system_error>

#include "platform/file_identity.h"
#include "platform/input_file.h"
#include "platform/replace_file.h"
#include "plot/conversion_plot.h"
#include "preview/sine_render.h"
#include "preview/sine_synth.h"
#include "report/fidelity.h"
#include "report/read_back.h"
#include "report/report_format.h"

#ifdef TESSALINE_FLUIDSYNTH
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
    "                          file, NAME.preview.wav)\n"
    "  --render-gain DB        render at this fixed gain (0: one voice at full level reaches\n"
    "                          full scale) instead of bringing the peak to -1 dBFS\n"
    "  --soundfont FILE.sf2    render with this SoundFont through FluidSynth instead of the\n"
    "                          built-in sine voices\n"
    "  --plot[=FILE.svg]       draw the partials and the notes as an SVG picture (default:\n"
    "                          beside the DAT file, NAME.plot.svg)\n"
    "  --plot-range START:END  draw only these seconds, with every frame in them\n"
    "                          --report, --render and --plot take a value only after '=';\n"
    "                          an output name given so needs a single DAT file.\n"
    "                          No output replaces a file the run reads or writes otherwise.\n";

namespace {

constexpr double kProgressMinSeconds = 10.0;  // shorter renders finish before a line helps
// parseDecibels accepts both ends. The error text in parseOutputOption spells out the same two
// numbers, so they have to change together.
constexpr double kLowestRenderGain = -120.0;
constexpr double kHighestRenderGain = 60.0;

// Compares addresses because descriptor 2 tells something about std::cerr alone: any other stream,
// such as a string stream, gets no control codes. On Windows the answer is always false, so no
// progress line appears there.
bool onTerminal(const std::ostream& err) {
#ifdef _WIN32
  (void)err;
  return false;
#else
  return &err == &std::cerr && ::isatty(2) == 1;
#endif
}

// A progress line on a terminal for renders of some length, as the analyser shows one:
// "FILE: rendering 42 % (about 3 s left)", erased when done.
class RenderProgress {
 public:
  // Counts 60 frames to the second, so the line is shown from 600 frames on and 599 stay quiet.
  RenderProgress(std::int64_t frames, const std::string& file, std::ostream& err)
      : shown_(onTerminal(err) && static_cast<double>(frames) >= kProgressMinSeconds * 60.0),
        file_(file),
        err_(err) {}
  ~RenderProgress() {
    if (shown_)
      err_ << "\r\033[K" << std::flush;  // clear the progress line
  }
  // A copy would clear the line a second time when it is destroyed.
  RenderProgress(const RenderProgress&) = delete;
  RenderProgress& operator=(const RenderProgress&) = delete;

  // Returns an empty function when no line is shown, so the receiver has to test it before
  // calling. Otherwise the function captures this and must not be called once the object is gone;
  // render keeps the object alive until the renderer has returned.
  std::function<void(double)> callback() {
    if (!shown_)
      return {};
    return [this](double share) {
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
      // Assumes the rest goes at the pace so far: a share of 0.25 after 2 s leaves 2 * 0.75 / 0.25
      // = 6 s. A share of 0 would divide by zero, so it shows 0 s.
      const double left = share > 0.0 ? elapsed * (1.0 - share) / share : 0.0;
      // Returns to the line's start and erases it first, so a shorter text leaves no tail of the
      // longer one before it.
      err_ << "\r\033[K" << file_ << ": rendering " << static_cast<int>(share * 100.0)
           << " % (about " << static_cast<long long>(std::ceil(left)) << " s left)" << std::flush;
    };
  }

 private:
  bool shown_;
  // A reference, not a copy: the caller's string has to outlive this object.
  const std::string& file_;
  std::ostream& err_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// The plus flag keeps the sign on gains too: 3 becomes "+3.00 dB".
std::string signedDecibels(double decibels) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.2f dB", decibels);
  return text;
}

// The preview's own sine voices, with the device's level law.
bool renderSine(const OutputOptions& options, const ConversionSettings& settings,
                std::span<const std::uint8_t> midi, const std::string& wav,
                RenderProgress& progress, std::ostream& info, std::ostream& err) {
  // The values go in by position, so their order has to match the request's members. The MIDI
  // bytes are only a span here; render owns them for the length of the call.
  SineRenderRequest request{midi,
                            deviceSoundOf(settings.device),
                            kSineRenderRate,
                            options.renderGain,
                            progress.callback(),
                            {}};
  const SineRenderOutcome outcome = renderSineWav(request, wav);
  if (!outcome.error.empty()) {
    err << wav << ": " << outcome.error << "\n";
    return false;
  }
  info << wav << ": rendered, " << describeRenderLength(outcome.samples, kSineRenderRate)
       << ", gain " << signedDecibels(outcome.gainDecibels);
  // Leaves before the peak is computed, since the logarithm of 0 is minus infinity.
  if (outcome.peak == 0) {
    info << ", silent\n";
    return true;
  }
  char peak[32];
  // Takes 32767 as full scale: a peak of 16384 is half of it and prints as -6.0.
  std::snprintf(peak, sizeof peak, "%.1f", 20.0 * std::log10(outcome.peak / 32767.0));
  info << ", peak " << peak << " dBFS";
  if (outcome.clipped > 0)
    info << ", " << outcome.clipped << " samples clipped";
  info << "\n";
  return true;
}

// The DAT file's frames, from its size.
std::int64_t datFrames(const std::string& path) {
  platform::InputFile dat;
  // A file that cannot be opened counts as 0 frames, as does one whose size is not known, and
  // render then refuses to go on.
  if (dat.open(path) != platform::OpenStatus::opened)
    return 0;
  // A frame takes 64 bytes and the division drops an incomplete last one: 130 bytes make 2 frames.
  return dat.size().value_or(0) / 64;
}

bool render(const OutputOptions& options, const ConversionSettings& settings,
            const std::string& file, std::ostream& info, std::ostream& err) {
  const std::int64_t frames = datFrames(settings.datPath);
  if (frames == 0) {
    err << file << ": nothing to render: the DAT file has no frames\n";
    return false;
  }
  // Stays in scope until the function returns, because renderSine gets only a view of these bytes.
  const FileBytes midi = readWholeFile(settings.outputPath());
  if (!midi.error.empty()) {
    err << file << ": cannot read the conversion back: " << midi.error << "\n";
    return false;
  }
  const std::string wav = options.wavPath.value_or(defaultPreviewPath(settings.datPath));
  RenderProgress progress(frames, file, err);
  if (!options.soundFont)
    return renderSine(options, settings, midi.bytes, wav, progress, info, err);
#ifdef TESSALINE_FLUIDSYNTH
  RenderRequest request{midi.bytes,         *options.soundFont,  wav,
                        kDefaultRenderRate, progress.callback(), false};
  const std::string error = renderMidi(request);
  if (!error.empty()) {
    err << wav << ": " << error << "\n";
    return false;
  }
  info << wav << ": rendered with " << *options.soundFont << "\n";
  return true;
#else
  return false;  // refused with the options
#endif
}

// A gain in dB: a decimal number, signed or not, within the range.
std::optional<double> parseDecibels(const std::string& text) {
  // The length limit counts the sign and the point as well.
  if (text.empty() || text.size() > 16)
    return std::nullopt;
  const std::size_t at = text[0] == '+' || text[0] == '-' ? 1 : 0;
  bool digits = false;
  bool point = false;
  // Checks the whole form before from_chars sees it, because below only its error code is looked
  // at, not where it stopped. "-1.5", ".5" and "5." pass; "1e3", "inf", "--3" and "1.2.3" are
  // refused here.
  for (std::size_t i = at; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  // Catches a lone sign or point, such as "+" or "-.".
  if (!digits)
    return std::nullopt;
  // from_chars reads the same in every locale; it takes no '+'.
  double value = 0.0;
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  if (std::from_chars(first, text.data() + text.size(), value).ec != std::errc())
    return std::nullopt;
  if (!(value >= kLowestRenderGain && value <= kHighestRenderGain))
    return std::nullopt;
  return value;
}

bool plot(const OutputOptions& options, const ConversionSettings& settings,
          ConversionReadBack& back, std::ostream& info, std::ostream& err) {
  const std::string svgPath = options.svgPath.value_or(defaultPlotPath(settings.datPath));
  // The picture is complete in memory before replaceFile is called, so running out of memory while
  // drawing leaves an existing file as it was.
  const std::string svg = conversionPlotSvg(back, settings, options.plotRange);
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size());
  if (platform::replaceFile(svgPath, bytes) != platform::ReplaceStatus::replaced) {
    err << svgPath << ": cannot write the picture\n";
    return false;
  }
  info << svgPath << ": picture written\n";
  return true;
}

}  // namespace

OptionMatch parseOutputOption(const std::string& name, const std::optional<std::string>& value,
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
    // Refuses "--render=" and "--plot=", which differ from the bare switch: that one has no value
    // at all and picks the default name.
    if (value && value->empty()) {
      error = name + "= needs a file name";
      return OptionMatch::refused;
    }
    (isRender ? options.render : options.plot) = true;
    // A bare switch leaves an earlier name in place: after "--render=a.wav --render" the preview
    // still goes to a.wav.
    if (value)
      (isRender ? options.wavPath : options.svgPath) = *value;
    return OptionMatch::taken;
  }
  // This option and the two after it dereference value without a test, so the caller must have
  // made sure that it is there.
  if (name == "--plot-range") {
    options.plotRange = plotRangeFrom(*value);
    if (!options.plotRange) {
      error = "--plot-range takes START:END in seconds with 0 <= START < END <= 10000000, not '" +
              *value + "'";
      return OptionMatch::refused;
    }
    return OptionMatch::taken;
  }
  if (name == "--render-gain") {
    const auto gain = parseDecibels(*value);
    if (!gain) {
      error = "--render-gain takes a gain in dB from -120 to 60, not '" + *value + "'";
      return OptionMatch::refused;
    }
    options.renderGain = gain;
    return OptionMatch::taken;
  }
  if (name == "--soundfont") {
    if (value->empty()) {
      error = "option '--soundfont' needs a file name";
      return OptionMatch::refused;
    }
    options.soundFont = *value;
    return OptionMatch::taken;
  }
  // Neither options nor error has been touched on this path, so the caller can go on to try the
  // name elsewhere.
  return OptionMatch::notOurs;
}

std::optional<std::string> checkOutputOptions(const OutputOptions& options, std::size_t fileCount) {
#ifndef TESSALINE_FLUIDSYNTH
  // Comes before the other rules, so that --soundfont without --render is answered with the real
  // obstacle and not with advice to add --render. The build without FluidSynth also relies on it
  // in render, which has no way to play a SoundFont there.
  if (options.soundFont) {
    return std::string(
        "--soundfont is not available in this build (it was made without FluidSynth); --render "
        "plays the built-in sine voices");
  }
#endif
  if (options.soundFont && !options.render)
    return std::string("--soundfont is for --render");
  if (options.plotRange && !options.plot)
    return std::string("--plot-range is for --plot");
  if (options.renderGain && !options.render)
    return std::string("--render-gain is for --render");
  if (options.renderGain && options.soundFont)
    return std::string("--render-gain is for the built-in sine voices, not --soundfont");
  // With two DAT files the second conversion would write to the same name as the first. Default
  // names are derived from each DAT path and are not limited here. When both names were given, the
  // message speaks of --render.
  if (fileCount > 1 && (options.wavPath || options.svgPath)) {
    return std::string(options.wavPath ? "--render=" : "--plot=") +
           " names one output file: give a single DAT file, or leave the name out to write each "
           "one beside its DAT file";
  }
  return std::nullopt;
}

std::optional<PlotRange> plotRangeFrom(const std::string& text) {
  // Far beyond the longest DAT file (2 GiB of frames last about 155 hours).
  constexpr double kMaxPlotSeconds = 10'000'000.0;
  // Plain decimals only: no sign, no exponent, no "inf" or "nan".
  const auto secondsFrom = [](std::string_view part) -> std::optional<double> {
    if (part.empty() || part.find_first_not_of("0123456789.") != std::string_view::npos)
      return std::nullopt;
    double value = 0.0;
    const char* end = part.data() + part.size();
    // The character test above lets "1.2.3" and "." through. The first stops at its second point,
    // so stop is not end; the second yields an error code.
    const auto [stop, error] = std::from_chars(part.data(), end, value, std::chars_format::fixed);
    if (error != std::errc() || stop != end || !std::isfinite(value))
      return std::nullopt;
    return value;
  };
  // Splits at the first colon. A second one ends up in the END part, as "2:3" for "1:2:3", and is
  // refused there as a character that is no digit or point.
  const auto colon = text.find(':');
  if (colon == std::string::npos)
    return std::nullopt;
  const auto start = secondsFrom(std::string_view(text).substr(0, colon));
  const auto end = secondsFrom(std::string_view(text).substr(colon + 1));
  // An empty range such as "5:5" is refused, while "0:10000000" just fits.
  if (!start || !end || !(*start < *end) || *end > kMaxPlotSeconds)
    return std::nullopt;
  return PlotRange{*start, *end};
}

std::vector<RunFile> inputsOfRun(const OutputOptions& options,
                                 const std::vector<std::string>& datFiles) {
  std::vector<RunFile> inputs;
  for (const std::string& dat : datFiles)
    inputs.emplace_back(dat, "the DAT file");
  if (options.render && options.soundFont)
    inputs.emplace_back(*options.soundFont, "the SoundFont");
  return inputs;
}

// The paths have to be built exactly as plot and render build them, fallbacks included; otherwise
// outputClash would check one file and another would be written. The order decides who is refused:
// if the picture has the MIDI file's name, outputClash reports the picture.
std::vector<RunFile> outputsOf(const OutputOptions& options, const ConversionSettings& settings) {
  std::vector<RunFile> outputs;
  outputs.emplace_back(settings.outputPath(), "the MIDI file");
  if (options.plot)
    outputs.emplace_back(options.svgPath.value_or(defaultPlotPath(settings.datPath)),
                         "the picture");
  if (options.render) {
    outputs.emplace_back(options.wavPath.value_or(defaultPreviewPath(settings.datPath)),
                         "the preview");
  }
  return outputs;
}

// Compares the identities taken when each RunFile was built, not the path strings. It only looks
// and changes nothing, so the caller has to ask before it writes.
std::optional<std::string> outputClash(const std::vector<RunFile>& inputs,
                                       const std::vector<RunFile>& earlier,
                                       const std::vector<RunFile>& outputs) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const RunFile& output = outputs[i];
    const auto refusal = [&output](const RunFile& other, const char* what) {
      return output.path + ": not written: it names " + other.role + " '" + other.path + "', " +
             what;
    };
    for (const RunFile& input : inputs) {
      if (output.identity.sameFileAs(input.identity))
        return refusal(input, "an input of this run");
    }
    // Keeps the conversion of a later DAT file from replacing what an earlier one in the same run
    // has produced.
    for (const RunFile& other : earlier) {
      if (output.identity.sameFileAs(other.identity))
        return refusal(other, "another output of this run");
    }
    // Looks only at the outputs before this one, so none is compared with itself and each pair is
    // tested once: the picture against the MIDI file, then the preview against both.
    for (std::size_t j = 0; j < i; ++j) {
      if (output.identity.sameFileAs(outputs[j].identity))
        return refusal(outputs[j], "another output of this run");
    }
  }
  return std::nullopt;
}

// A failed picture does not stop the preview, but a failed read-back ends the work at once, before
// any preview. Of the exceptions only std::bad_alloc is turned into a message and false; others
// pass on to the caller.
bool produceOutputs(const OutputOptions& options, const ConversionSettings& settings,
                    const std::string& file, std::ostream& out, std::ostream& err) {
  std::ostream& info = options.jsonOnStdout() ? err : out;
  try {
    bool made = true;
    if (options.report != ReportFormat::none || options.plot) {
      // Read once and shared by the report and the picture.
      ReadBackResult read = readBackConversion(settings);
      if (!read.error.empty()) {
        err << file << ": cannot read the conversion back: " << read.error << "\n";
        return false;
      }
      ConversionReadBack& back = read.readBack;
      if (options.report != ReportFormat::none) {
        const FidelityReport report =
            measureFidelity(back.table(), settings, back.midi, back.frames);
        if (options.report == ReportFormat::json) {
          out << reportJson(report, settings, file) << "\n";
        } else {
          out << reportText(report, settings);
        }
      }
      if (options.plot)
        made = plot(options, settings, back, info, err) && made;
    }  // the read-back is gone before the preview, which reads what it plays as it plays it
    // The call stands to the left of && on purpose: with made first, a failed picture would
    // short-circuit the expression and the preview would never be tried.
    if (options.render)
      made = render(options, settings, file, info, err) && made;
    return made;
  } catch (const std::bad_alloc&) {
    // Files written before memory ran out are left in place; a finished picture survives a preview
    // that fails here.
    err << file << ": not enough memory for the report, the picture or the preview\n";
    return false;
  }
}

}  // namespace tessaline
