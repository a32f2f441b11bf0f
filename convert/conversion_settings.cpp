/*
 * Turns the raw state of the dialog's controls into checked settings, or into a refusal naming the
 * control that failed, and derives output names from the DAT path. readSettings resolves the radio
 * groups first, then parses and tests one box at a time, so a later check can rely on values
 * already accepted. The path functions cut the last three bytes without looking at them, which
 * suits a path that readSettings has accepted.
 */
#include "convert/conversion_settings.h"

#include <cmath>

#include "convert/number_text.h"

namespace tessaline {
namespace {

// Buttons are read in control order and every checked one sets the value, so a later checked
// button wins; a group with none checked reads as its first value.
template <std::size_t N>
int checkedValue(const std::array<bool, N>& buttons, int firstValue) {
  int value = firstValue;
  for (std::size_t i = 0; i < N; ++i) {
    if (buttons[i])
      value = firstValue + static_cast<int>(i);
  }
  return value;
}

bool endsInDat(std::string_view path) {
  // A path under three bytes is compared whole, because the unsigned subtraction would wrap and
  // make substr throw.
  const std::string_view last = path.size() < 3 ? path : path.substr(path.size() - 3);
  std::string lower(last);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  // No dot is required: "mydat" passes too, and outputPath then gives "mymid".
  return lower == "dat";
}

SettingsRefusal refuse(RefusedSetting setting, std::string_view message) {
  return {setting, std::string(message)};
}

}  // namespace

DialogState DialogState::withChoices(int voices, int channels, MidiDevice device, bool pitchSort) {
  DialogState state;
  // The member defaults already check a button in each group. Left in place, the default 6 voices
  // would override a choice of 4, since the later button wins.
  state.voiceButtons.fill(false);
  state.channelButtons.fill(false);
  state.deviceButtons.fill(false);
  // A count outside the range leaves its group unchecked, which checkedValue reads as 4.
  if (voices >= 4 && voices <= 6)
    state.voiceButtons[static_cast<std::size_t>(voices - 4)] = true;
  if (channels >= 4 && channels <= 8) {
    state.channelButtons[static_cast<std::size_t>(channels - 4)] = true;
  }
  state.deviceButtons[static_cast<std::size_t>(device)] = true;
  state.pitchSortOn = pitchSort;
  return state;
}

std::string ConversionSettings::outputPath() const {
  const std::size_t keep = datPath.size() < 3 ? 0 : datPath.size() - 3;
  return datPath.substr(0, keep) + "mid";
}

std::string trimTrailingSpace(std::string_view text) {
  while (!text.empty() && isAsciiSpace(text.back()))
    text.remove_suffix(1);
  return std::string(text);
}

std::variant<ConversionSettings, SettingsRefusal> readSettings(const DialogState& state) {
  ConversionSettings settings;
  settings.voices = checkedValue(state.voiceButtons, 4);
  settings.channels = checkedValue(state.channelButtons, 4);
  settings.device = static_cast<MidiDevice>(checkedValue(state.deviceButtons, 0));

  if (settings.channels < settings.voices) {
    return refuse(RefusedSetting::channels, kMsgChannelsBelowVoices);
  }

  settings.tempo = readDecimalReal(state.tempoText);
  if (!(settings.tempo >= kMinTempo && settings.tempo <= kMaxTempo)) {  // refuses NaN too
    return refuse(RefusedSetting::tempo, kMsgTempoRange);
  }

  settings.timeBase = readDecimalInteger(state.timeBaseText);
  if (settings.timeBase < kMinTimeBase || settings.timeBase > kMaxTimeBase) {
    return refuse(RefusedSetting::timeBase, kMsgTimeBaseRange);
  }

  settings.startTime = readDecimalInteger(state.startTimeText);
  // The accepted time base keeps the product at 65534 or less, so it cannot overflow. With a time
  // base of 480, 959 is refused and 960 passes.
  if (settings.startTime < 2 * settings.timeBase) {
    return refuse(RefusedSetting::startTime, kMsgStartTimeTooEarly);
  }

  settings.datPath =
      state.pathRule == PathTextRule::exact ? state.pathText : trimTrailingSpace(state.pathText);
  if (!endsInDat(settings.datPath))
    return refuse(RefusedSetting::path, kMsgNotDatFile);

  settings.pitchSort = state.pitchSortOn;
  return settings;
}

std::string besideDat(const std::string& datPath, std::string_view suffix) {
  std::string path = datPath.substr(0, datPath.size() < 3 ? 0 : datPath.size() - 3);
  // "voice.dat" is cut to "voice." and keeps its own dot, "voicedat" is cut to "voice" and gains
  // one, and "dir/dat" is cut to "dir/", where a dot would start the file name.
  const bool needsDot = !path.empty() && path.back() != '.' && path.back() != '/' &&
                        path.back() != '\\' && path.back() != ':';
  return path + (needsDot ? "." : "") + std::string(suffix);
}

}  // namespace tessaline
