/*
 * Converts DAT files to MIDI files from the command line by filling in the same DialogState that a
 * dialog would. Options are gathered as texts and small choices, controlsFor turns them into that
 * state, and readSettings checks it for every file before the first conversion. MIDI names shared
 * by two arguments are found at that point too, and the last loop converts the remaining files and
 * adds the extra outputs asked for. A bad file sets the exit status without stopping the others.
 * runCommandLine wraps all this and flushes standard output at the end.
 */
#include "apps/cli/command_line.h"

#include <optional>
#include <string_view>

#include "apps/cli/output_options.h"
#include "command_line/option_scanner.h"
#include "convert/conversion.h"
#include "convert/number_text.h"
#include "platform/file_identity.h"

namespace tessaline {
namespace {

// Printed in front of kOutputOptionsUsage and kUsageTail. The defaults named here repeat the
// initial values in Options and must change with them.
constexpr std::string_view kUsage =
    "Usage: tessaline-cli [OPTION]... FILE.dat...\n"
    "Converts DAT analysis files to Standard MIDI Files written beside them (FILE.mid).\n"
    "\n"
    "  --voices 4|5|6          partials rendered (default 6)\n"
    "  --channels 4..8         MIDI channels used, not fewer than voices (default 6)\n"
    "  --pitch-sort            follow partials from frame to frame (default)\n"
    "  --no-pitch-sort         keep the slots as the file lists them\n"
    "  --device NAME           vornalyte, sc-88, sc-8850 or msgs, or 0..3 (default vornalyte)\n"
    "  --tempo TEXT            quarter notes per minute, 30..1000 (default 120.0)\n"
    "  --time-base TEXT        ticks per quarter note, 24..32767 (default 480)\n"
    "  --start-time TEXT       tick of the first frame, at least 2 x time base\n"
    "                          (default 4 x time base)\n";

// After the output options.
constexpr std::string_view kUsageTail =
    "  --help                  show this text\n"
    "  --version               show the version\n"
    "\n"
    "An option's value is the next argument as it stands, or follows '=' (--tempo=97.5).\n"
    "Exit status: 0 all converted, 1 a file failed or was refused,\n"
    "2 a refused setting or a usage error (nothing converted).\n";

// Tempo, time base and start time stay as typed, because readSettings does the reading and
// refusing of those texts.
struct Options {
  int voices = 6;
  int channels = 6;
  bool pitchSort = true;
  MidiDevice device = MidiDevice::vornalyte;
  std::string tempoText = "120.0";
  std::string timeBaseText = "480";
  // Unset means that controlsFor derives it from the time base.
  std::optional<std::string> startTimeText;
  std::vector<std::string> files;
  bool help = false;
  bool version = false;
  OutputOptions outputs;
};

// Takes exactly one digit, so "06", "+5" and "10" are refused whatever the range; low and high
// must themselves lie within 0..9.
std::optional<int> choiceInRange(std::string_view text, int low, int high) {
  if (text.size() != 1 || text[0] < '0' || text[0] > '9')
    return std::nullopt;
  const int value = text[0] - '0';
  if (value < low || value > high)
    return std::nullopt;
  return value;
}

std::optional<MidiDevice> deviceFromText(std::string_view text) {
  // A digit is used directly as the enumerator's value. A digit out of range is not refused here
  // but tried as a name.
  if (const auto number = choiceInRange(text, 0, kMidiDeviceCount - 1)) {
    return static_cast<MidiDevice>(*number);
  }
  return deviceFromName(text);
}

// An option readOption handles itself must be listed as required if its value is read, since that
// value is dereferenced without a test.
constexpr KnownOption kOptions[] = {
    {"--help", OptionValue::none},
    {"--version", OptionValue::none},
    {"--pitch-sort", OptionValue::none},
    {"--no-pitch-sort", OptionValue::none},
    {"--voices", OptionValue::required},
    {"--channels", OptionValue::required},
    {"--device", OptionValue::required},
    {"--tempo", OptionValue::required},
    {"--time-base", OptionValue::required},
    {"--start-time", OptionValue::required},
    {"--report", OptionValue::attached},
    {"--render", OptionValue::attached},
    {"--plot", OptionValue::attached},
    {"--plot-range", OptionValue::required},
    {"--render-gain", OptionValue::required},
    {"--soundfont", OptionValue::required},
};

// Reads one option into options; returns its usage error, or nothing.
std::optional<std::string> readOption(const ScannedOption& option, Options& options) {
  const std::string& name = option.name;
  if (name == "--help" || name == "--version") {
    (name == "--help" ? options.help : options.version) = true;
    return std::nullopt;
  }
  if (name == "--pitch-sort" || name == "--no-pitch-sort") {
    // Of several such options the last one counts.
    options.pitchSort = name == "--pitch-sort";
    return std::nullopt;
  }
  std::string outputError;
  // Asked before the value is dereferenced below, because an output option may come without one.
  // The function fills outputError when it refuses.
  switch (parseOutputOption(name, option.value, options.outputs, outputError)) {
    case OptionMatch::refused:
      return outputError;
    case OptionMatch::taken:
      return std::nullopt;
    case OptionMatch::notOurs:
      break;
  }

  const std::string& text = *option.value;
  if (name == "--voices") {
    // The bounds are those of each option alone; that channels must not be fewer than voices is
    // not tested here, as the other option may still follow.
    const auto voices = choiceInRange(text, 4, 6);
    if (!voices)
      return "--voices must be 4, 5 or 6, not '" + text + "'";
    options.voices = *voices;
  } else if (name == "--channels") {
    const auto channels = choiceInRange(text, 4, 8);
    if (!channels)
      return "--channels must be 4 to 8, not '" + text + "'";
    options.channels = *channels;
  } else if (name == "--device") {
    const auto device = deviceFromText(text);
    if (!device)
      return "--device must be vornalyte, sc-88, sc-8850, msgs or 0..3, not '" + text + "'";
    options.device = *device;
  } else if (name == "--tempo") {
    options.tempoText = text;
  } else if (name == "--time-base") {
    options.timeBaseText = text;
  } else {
    // What is left is --start-time. A new option with a value needs its own branch above, or it
    // would be stored as the start time.
    options.startTimeText = text;
  }
  return std::nullopt;
}

// Parses the arguments; returns the usage error's text, or nothing when they are well formed.
std::optional<std::string> parse(const std::vector<std::string>& arguments, Options& options) {
  ScannedArguments scanned = scanArguments(arguments, kOptions);
  // Options before a malformed argument are read first, so the first error given is reported.
  for (const ScannedOption& option : scanned.options) {
    if (auto error = readOption(option, options))
      return error;
  }
  options.files = std::move(scanned.files);
  // Handed on only after the options have been read, and empty when the scan found nothing wrong.
  return scanned.usageError;
}

// Leaves pathText for the caller to set per file. With no start time given, a time base of 480
// gives 4 x 480 = 1920; the factor is 64 bits wide so that a large typed number is not multiplied
// as an int.
DialogState controlsFor(const Options& options) {
  DialogState state =
      DialogState::withChoices(options.voices, options.channels, options.device, options.pitchSort);
  state.pathRule = PathTextRule::exact;  // a FILE argument is a name, not a typed box
  state.tempoText = options.tempoText;
  state.timeBaseText = options.timeBaseText;
  // The start time follows the time base given, as the dialog's default follows its own.
  state.startTimeText = options.startTimeText.value_or(
      std::to_string(std::int64_t{4} * readDecimalInteger(options.timeBaseText)));
  return state;
}

// Returns the exit status. The tests run from usage errors through help and version to the file
// list, so --help works without a file but not beside a malformed option.
int runCommands(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  Options options;
  if (const auto usageError = parse(arguments, options)) {
    err << "tessaline-cli: " << *usageError << "\n"
        << "Try 'tessaline-cli --help'.\n";
    return kExitUsage;
  }
  if (options.help) {
    out << kUsage << kOutputOptionsUsage << kUsageTail;
    return kExitConverted;
  }
  if (options.version) {
    out << "tessaline-cli " << TESSALINE_VERSION << "\n";
    return kExitConverted;
  }
  if (options.files.empty()) {
    err << "tessaline-cli: no DAT file given\n"
        << "Try 'tessaline-cli --help'.\n";
    return kExitUsage;
  }

  if (const auto outputError = checkOutputOptions(options.outputs, options.files.size())) {
    err << "tessaline-cli: " << *outputError << "\n"
        << "Try 'tessaline-cli --help'.\n";
    return kExitUsage;
  }

  // One state serves the whole run; only its pathText changes from file to file.
  DialogState controls = controlsFor(options);
  // Settings other than the path are the same for every file: a refusal stops before any file.
  controls.pathText = options.files.front();
  if (auto checked = readSettings(controls); std::holds_alternative<SettingsRefusal>(checked)) {
    const auto& refusal = std::get<SettingsRefusal>(checked);
    // A refused path concerns the first file alone, so it is passed over here and met again in the
    // loops below.
    if (refusal.setting != RefusedSetting::path) {
      err << "tessaline-cli: " << refusal.message << "\n";
      return kExitUsage;
    }
  }

  // Two arguments that write one file would both report success with only the last result
  // left: the first converts, the later ones are refused before anything runs.
  std::vector<std::string> outputs;
  // A file with refused settings has no output, so positions in outputs and in options.files drift
  // apart; this maps the first to the second.
  std::vector<std::size_t> argumentOfOutput;
  std::vector<std::variant<ConversionSettings, SettingsRefusal>> checkedFiles;
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    controls.pathText = options.files[i];
    // The reference stays valid only until the next emplace_back, which may move the elements, so
    // it is used within this round alone.
    const auto& checked = checkedFiles.emplace_back(readSettings(controls));
    if (const auto* settings = std::get_if<ConversionSettings>(&checked)) {
      outputs.push_back(settings->outputPath());
      argumentOfOutput.push_back(i);
    }
  }
  // If argument 0 is refused and 1 and 2 share a name, argumentOfOutput is {1, 2} and shared[1] is
  // 0, so earlierArgument[2] becomes 1.
  std::vector<std::optional<std::size_t>> earlierArgument(options.files.size());
  const auto shared = findSharedOutputs(outputs);
  for (std::size_t k = 0; k < shared.size(); ++k) {
    if (shared[k])
      earlierArgument[argumentOfOutput[k]] = argumentOfOutput[*shared[k]];
  }

  // No output may fall on a file the run reads or on another output: such a file is refused
  // before anything of it is written.
  const std::vector<RunFile> inputs = inputsOfRun(options.outputs, options.files);
  // Grows as the loop goes on, so each file is held against the outputs of those before it.
  std::vector<RunFile> written;

  // Shared by all conversions of the run.
  ConversionWorkspace workspace;
  int status = kExitConverted;
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    const std::string& file = options.files[i];
    // Holds even if the earlier argument fails to convert, since the table was made beforehand.
    if (earlierArgument[i]) {
      err << file << ": not converted: its MIDI file is also the output of '"
          << options.files[*earlierArgument[i]] << "'\n";
      status = kExitFileFailed;
      continue;
    }
    // Needed again because the checking loop left the last file's name here.
    controls.pathText = file;
    // A file with refused settings has no outputs to compare. It skips this block and still goes
    // to runConversion, which supplies the message to print.
    if (const auto* settings = std::get_if<ConversionSettings>(&checkedFiles[i])) {
      const std::vector<RunFile> fileOutputs = outputsOf(options.outputs, *settings);
      if (const auto clash = outputClash(inputs, written, fileOutputs)) {
        err << *clash << "\n";
        status = kExitFileFailed;
        continue;
      }
      // Entered before the conversion runs, so these names stay taken for later files even if it
      // fails.
      written.insert(written.end(), fileOutputs.begin(), fileOutputs.end());
    }
    const ConversionOutcome outcome = runConversion(workspace, controls);
    // Success is normally told on out, but goes to err when JSON is written to standard output, so
    // that the two do not mix there.
    const bool converted = outcome.kind == OutcomeKind::converted;
    (converted && !options.outputs.jsonOnStdout() ? out : err)
        << file << ": " << outcome.message << "\n";
    if (!converted) {
      status = kExitFileFailed;
    } else if (options.outputs.any()) {
      const auto& settings = std::get<ConversionSettings>(checkedFiles[i]);
      // The MIDI file is already written by now; a failure here only changes the exit status, and
      // the next file still gets its turn.
      if (!produceOutputs(options.outputs, settings, file, out, err))
        status = kExitFileFailed;
    }
  }
  return status;
}

}  // namespace

// Does the work in runCommands, then makes sure that what was printed has really gone out.
int runCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                   std::ostream& err) {
  int status = runCommands(arguments, out, err);
  // A report that could not be written (a full disk behind standard output) is a failure, found
  // once the work is done, as other command-line tools report it.
  if (!out.flush()) {
    err << "tessaline-cli: write error on standard output\n";
    // Only success is turned into a failure, so a usage error keeps its own status of 2.
    if (status == kExitConverted)
      status = kExitFileFailed;
  }
  return status;
}

}  // namespace tessaline
