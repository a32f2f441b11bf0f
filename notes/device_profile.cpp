/*
 * Holds the constants of each device in one table, indexed by enum value and also scanned to find
 * a device by name.
 */
#include "notes/device_profile.h"

#include <algorithm>
#include <array>

namespace tessaline {
namespace {

// Rows must stay in MidiDevice order, since lookups in both directions treat the row index as the
// enum value.
constexpr std::array<DeviceProfile, kMidiDeviceCount> kProfiles{{
    {"Vornalyte", 47, 95, 100, LevelCurve::linear, false},
    {"SC-88", 12, 113, 127, LevelCurve::squareRoot, true},
    {"SC-8850", 47, 95, 100, LevelCurve::squareRoot, false},
    {"MSGS", 12, 113, 100, LevelCurve::squareRoot, false},
}};
// Note numbers are kept in eight bits (see NoteStartMatrix).
static_assert(std::ranges::all_of(kProfiles,
                                  [](const DeviceProfile& p) { return p.noteCeiling <= 127; }));

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  // Folds ASCII letters only; lengths must match too, so "sc-88" finds SC-88 but never SC-8850.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

const DeviceProfile& profileOf(MidiDevice device) {
  // The reference points into static storage, so callers may keep it.
  return kProfiles[static_cast<std::size_t>(device)];
}

std::optional<MidiDevice> deviceFromName(std::string_view name) {
  for (int d = 0; d < kMidiDeviceCount; ++d) {
    if (equalIgnoringCase(kProfiles[static_cast<std::size_t>(d)].name, name)) {
      return static_cast<MidiDevice>(d);
    }
  }
  return std::nullopt;
}

}  // namespace tessaline
