/*
 * Turns the arguments of tessaline-analyse into settings, then analyses the audio files one after
 * another and writes a DAT file for each. parse and readOption fill Options first, so a usage
 * error ends the run with nothing analysed. The output names and the identities of the inputs are
 * worked out for the whole run before the first analysis, and analyseOne checks against them
 * before it spends time on a file. A refused or failed file raises the exit status, and the loop
 * goes on with the next one.
 */
#include "apps/analyse/analyse_command_line.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string_view>

#include "analyser/audio_analysis.h"
#include "analyser/dat_encoding.h"
#include "analyser/dat_name.h"
#include "command_line/option_scanner.h"
#include "platform/file_identity.h"
#include "platform/replace_file.h"

namespace tessaline {
namespace {

// The limits, defaults and exit statuses are written out by hand here, so a change to the settings
// or to readOption must be made in this text as well.
constexpr std::string_view kUsage =
    "Usage: tessaline-analyse [OPTION]... FILE...\n"
    "Analyses recordings into DAT files for tessaline-cli: every 1/60 s, the amplitude and\n"
    "frequency of up to eight partials.\n"
    "\n"
    "  --partials 1..8     partials per frame (default 8)\n"
    "  --lowest HZ         lowest partial sought; sets the window length (default 80)\n"
    "  --highest HZ        highest partial sought (default 10000)\n"
    "  --floor DB          ignore peaks weaker than this against a full-scale sine\n"
    "                      (default -80)\n"
    "  --rank formants|strength|spread\n"
    "                      slots for the strongest partial near each formant first, then\n"
    "                      the strongest (default); for the strongest alone; or for the\n"
    "                      strongest with those near a stronger one held back\n"
    "  --channel mix|N     mix all channels (default) or take channel N (from 1)\n"
    "  --force             replace an existing output file\n"
    "  -o OUT.dat          output file (one FILE only; default FILE with .dat as extension)\n"
    "  --help              show this text\n"
    "  --version           show the version\n"
    "\n"
    "Reads what libsndfile reads (WAV, FLAC, Ogg Vorbis, Opus, ...) at 1000 to 768000 Hz.\n"
    "An option's value is the next argument as it stands, or follows '=' (--floor=-70).\n"
    "Exit status: 0 all analysed, 1 a file failed or was refused, 2 a usage error.\n";

// Starts out with the defaults; readOption overwrites only what an argument names, so of a
// repeated option the last one counts.
struct Options {
  audio::AnalysisSettings settings;
  int channel = audio::kMixChannels;
  bool force = false;
  // Unset means that each file gets its own name from defaultDatPath.
  std::optional<std::string> output;
  std::vector<std::string> files;
  bool help = false;
  bool version = false;
};

// Accepts the text only if the whole of it is one finite number. from_chars stops at the first
// character it cannot use, so "80Hz" leaves stop short of end and is refused, as are an empty text
// and a leading space or plus sign. It does read "inf" and "nan", which is why isfinite is needed.
std::optional<double> numberFrom(std::string_view text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// Both bounds are included. "2.5" is refused because reading stops at the point, and a number too
// large for int comes back as an error, not as a wrapped value.
std::optional<int> wholeNumberFrom(std::string_view text, int low, int high) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value < low || value > high)
    return std::nullopt;
  return value;
}

// The scanner learns from this table which options take a value. An option listed here also needs
// its branch in readOption, whose last else takes whatever is left as -o.
constexpr KnownOption kOptions[] = {
    {"--help", OptionValue::none},        {"--version", OptionValue::none},
    {"--force", OptionValue::none},       {"--partials", OptionValue::required},
    {"--lowest", OptionValue::required},  {"--highest", OptionValue::required},
    {"--floor", OptionValue::required},   {"--rank", OptionValue::required},
    {"--channel", OptionValue::required}, {"-o", OptionValue::required},
};
constexpr std::string_view kJoinedValue[] = {"-o"};  // -oOUT

// Reads one option into options; returns its usage error, or nothing.
std::optional<std::string> readOption(const ScannedOption& option, Options& options) {
  const std::string& name = option.name;
  if (name == "--help" || name == "--version" || name == "--force") {
    (name == "--help"      ? options.help
     : name == "--version" ? options.version
                           : options.force) = true;
    return std::nullopt;
  }
  // The options without a value have returned above, so what remains is marked required in
  // kOptions and has a value to dereference.
  const std::string& text = *option.value;
  if (name == "--partials") {
    const auto partials = wholeNumberFrom(text, 1, audio::kSlotCount);
    if (!partials)
      return "--partials must be 1 to 8, not '" + text + "'";
    options.settings.partials = *partials;
  } else if (name == "--lowest" || name == "--highest" || name == "--floor") {
    // Only the form of the number is checked here; parse leaves the judgement of its size to
    // checkSettings.
    const auto number = numberFrom(text);
    if (!number)
      return name + " needs a number, not '" + text + "'";
    (name == "--lowest"    ? options.settings.lowestHz
     : name == "--highest" ? options.settings.highestHz
                           : options.settings.floorDb) = *number;
  } else if (name == "--rank") {
    if (text == "strength")
      options.settings.rank = audio::Ranking::strength;
    else if (text == "spread")
      options.settings.rank = audio::Ranking::spread;
    else if (text == "formants")
      options.settings.rank = audio::Ranking::formants;
    else
      return "--rank must be 'strength', 'spread' or 'formants', not '" + text + "'";
  } else if (name == "--channel") {
    if (text == "mix") {
      // Set explicitly so that a later "mix" overrides an earlier channel number.
      options.channel = audio::kMixChannels;
    } else if (const auto channel = wholeNumberFrom(text, 1, 1 << 16)) {
      // The upper bound is 65536. Whether the file really has that channel is not known until it
      // is opened.
      options.channel = *channel;
    } else {
      return "--channel must be 'mix' or a channel number from 1, not '" + text + "'";
    }
  } else {
    // Only -o reaches this branch.
    if (text.empty())
      return "-o needs a file name";
    options.output = text;
  }
  return std::nullopt;
}

// Parses the arguments; returns the usage error's text, or nothing when they are well formed.
std::optional<std::string> parse(const std::vector<std::string>& arguments, Options& options) {
  ScannedArguments scanned = scanArguments(arguments, kOptions, kJoinedValue);
  // Options before a malformed argument are read first, so the first error given is reported.
  for (const ScannedOption& option : scanned.options) {
    if (auto error = readOption(option, options))
      return error;
  }
  if (scanned.usageError)
    return scanned.usageError;
  options.files = std::move(scanned.files);
  // Checked once all options are in, so the order in which --lowest, --highest and the others are
  // given does not matter. This also runs with --help, so a refused setting wins over the help
  // text.
  if (const std::string problem = audio::checkSettings(options.settings); !problem.empty())
    return problem;
  return std::nullopt;
}

// Whether anything has this name, a dangling link included. The path is UTF-8 on every system.
bool pathExists(const std::string& path) {
  // With an error code the call does not throw. A name that cannot be examined gives a status of
  // unknown type, which exists() reports as false; createNewFile then has the last word on whether
  // the name is free.
  std::error_code error;
  const auto status =
      std::filesystem::symlink_status(std::u8string(path.begin(), path.end()), error);
  return std::filesystem::exists(status);
}

// A progress line on a terminal: "\rFILE: 42 % (about 3 s left)", erased when done.
class ProgressLine {
 public:
  // Keeps references to err and file, so both must outlive this object. The clock starts here,
  // which makes the time to open the file part of the estimate.
  ProgressLine(std::ostream& err, const std::string& file, bool enabled)
      : err_(err), file_(file), enabled_(enabled), start_(std::chrono::steady_clock::now()) {}
  // Goes back to the start of the line and clears it to its end, but only if something was drawn,
  // so short files leave no escape codes behind.
  ~ProgressLine() {
    if (shown_)
      err_ << "\r\033[K" << std::flush;
  }
  // The callback holds this object's address, and a copy would erase the line a second time.
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Returns an empty function when progress is off. Otherwise the function captures this and must
  // not be called after the object is gone.
  audio::AnalysisProgress callback() {
    if (!enabled_)
      return {};
    return [this](std::int64_t read, std::int64_t declared, int sampleRate) {
      // At 44100 Hz the limit is 5 x 44100 = 220500 declared frames. The test also keeps a
      // declared length of zero out of the division below, and read must be positive for the
      // estimate to have something to go by.
      if (declared < kProgressMinSeconds * sampleRate || read <= 0)
        return;
      // Capped because a file may yield more than it declares.
      const double done = std::min(1.0, static_cast<double>(read) / static_cast<double>(declared));
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      // Assumes the rest goes at the pace so far: a quarter done after 1 s gives 1 x 0.75 / 0.25 =
      // 3 s left. Rounding up when printing keeps a remaining fraction of a second from showing as
      // 0.
      const double left = done > 0.0 ? elapsed * (1.0 - done) / done : 0.0;
      err_ << "\r\033[K" << file_ << ": " << static_cast<int>(done * 100.0) << " % (about "
           << static_cast<long long>(std::ceil(left)) << " s left)" << std::flush;
      shown_ = true;
    };
  }

 private:
  std::ostream& err_;
  const std::string& file_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
};

// Analyses options.files[index] into output; inputs are the identities of options.files. Returns
// the message for err, or nothing on success (after writing to out).
std::optional<std::string> analyseOne(std::size_t index, const std::vector<FileIdentity>& inputs,
                                      const std::string& output, const Options& options,
                                      std::ostream& out, std::ostream& err, bool errIsTerminal) {
  // No audio file of the run is ever replaced by an analysis, not even with --force.
  const std::string& file = options.files[index];
  const FileIdentity outputIdentity(output);
  // All inputs are compared, including those whose turn is still to come. For the arguments a.wav
  // a.dat, the default output of the first is the second, and writing it would destroy audio not
  // yet read.
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    if (!outputIdentity.sameFileAs(inputs[i]))
      continue;
    if (i == index)
      return "the output " + output + " would replace the audio file itself";
    return "the output " + output + " would replace the audio file " + options.files[i] +
           ", an input of this run";
  }
  // An existing DAT file may be the only copy of another tool's analysis.
  if (!options.force && pathExists(output))
    return output + " exists (--force replaces it)";

  // Declared outside the block below so that the result outlives the progress line.
  audio::AudioAnalysis analysis;
  {
    // The block ends the line's life right after the analysis, so it is erased before any message
    // about this file is printed.
    ProgressLine progress(err, file, errIsTerminal);
    analysis =
        audio::analyseAudioFile(file, options.settings, options.channel, progress.callback());
  }
  if (!analysis.error.empty())
    return analysis.error;
  // Without --force the name is taken only if it is still free when the DAT file is complete:
  // another run may have made it meanwhile.
  const auto written = options.force ? platform::replaceFile(output, analysis.dat)
                                     : platform::createNewFile(output, analysis.dat);
  // Both writing functions report success as replaced. alreadyExists can still turn up here
  // although pathExists found the name free before the analysis.
  switch (written) {
    case platform::ReplaceStatus::replaced:
      break;
    case platform::ReplaceStatus::alreadyExists:
      return output + " exists (--force replaces it)";
    case platform::ReplaceStatus::cannotCreate:
      return "cannot create " + output;
    case platform::ReplaceStatus::cannotWrite:
      return "cannot write " + output;
  }
  // The frame count is derived from the size: each frame takes kDatFrameBytes bytes of the DAT
  // data.
  out << file << ": wrote " << output << " (" << analysis.dat.size() / audio::kDatFrameBytes
      << " frames)\n";
  return std::nullopt;
}

}  // namespace

int runAnalyseCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                          std::ostream& err, bool errIsTerminal) {
  Options options;
  // Comes before the help test, so --help together with a malformed option is a usage error.
  if (const auto usageError = parse(arguments, options)) {
    err << "tessaline-analyse: " << *usageError << "\n"
        << "Try 'tessaline-analyse --help'.\n";
    return kExitAnalyseUsage;
  }
  if (options.help) {
    out << kUsage;
    return kExitAnalysed;
  }
  if (options.version) {
    out << "tessaline-analyse " << TESSALINE_VERSION << "\n";
    return kExitAnalysed;
  }
  if (options.files.empty() || (options.output && options.files.size() > 1)) {
    err << "tessaline-analyse: "
        << (options.files.empty() ? "no audio file given" : "-o takes one audio file only")
        << "\nTry 'tessaline-analyse --help'.\n";
    return kExitAnalyseUsage;
  }

  // Two arguments that would write one DAT file: the first is analysed, the later ones refused.
  std::vector<std::string> outputs;
  // Index i means the same file in outputs, shared, inputs and options.files. With -o there is
  // exactly one file by now, so the name is not handed out twice.
  for (const std::string& file : options.files)
    outputs.push_back(options.output.value_or(defaultDatPath(file)));
  // Each entry is empty or holds the index of the earlier argument with the same output: for
  // song.wav song.flac both names are song.dat, and shared[1] is 0.
  const auto shared = findSharedOutputs(outputs);
  // Taken before the first DAT file is written, so they describe the inputs as the run found them.
  std::vector<FileIdentity> inputs;
  for (const std::string& file : options.files)
    inputs.emplace_back(file);

  int status = kExitAnalysed;
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    const std::string& file = options.files[i];
    // Decided before the loop, so the later argument stays refused even if the analysis of the
    // earlier one fails.
    if (shared[i]) {
      err << file << ": not analysed: its DAT file is also the output of '"
          << options.files[*shared[i]] << "'\n";
      status = kExitAnalysisFailed;
      continue;
    }
    if (const auto failure = analyseOne(i, inputs, outputs[i], options, out, err, errIsTerminal)) {
      err << file << ": " << *failure << "\n";
      status = kExitAnalysisFailed;
    }
  }
  // A report that could not be written (a full disk behind standard output) is a failure too.
  if (!out.flush()) {
    err << "tessaline-analyse: write error on standard output\n";
    // Raises 0 to 1 and leaves an earlier failure as it is.
    status = std::max(status, kExitAnalysisFailed);
  }
  return status;
}

}  // namespace tessaline
