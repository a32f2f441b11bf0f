#pragma once

#include <array>
#include <string_view>

namespace tessaline::app {

// The numbers of the controls that the dialog or the conversion reads or writes.
inline constexpr int kPathBox = 1000;
inline constexpr int kBrowseButton = 1001;
inline constexpr int kConvertButton = 1002;
inline constexpr int kExitButton = 1003;
inline constexpr int kFirstVoiceButton = 1004;  // 1004 .. 1006: 4 .. 6 voices
inline constexpr int kTempoBox = 1007;
inline constexpr int kTimeBaseBox = 1008;
inline constexpr int kStartTimeBox = 1009;
inline constexpr int kPitchSortOnButton = 1010;
inline constexpr int kPitchSortOffButton = 1011;
inline constexpr int kFirstChannelButton = 1012;  // 1012 .. 1016: 4 .. 8 channels
inline constexpr int kFirstDeviceButton = 1017;   // 1017 .. 1020: MidiDevice 0 .. 3

enum class ControlKind { editBox, label, pushButton, groupBox, radioButton };

// One control of the dialog, with its position and size in dialog units.
struct ControlTemplate {
  int id;  // 0 for labels and group boxes, which nothing reads
  ControlKind kind;
  std::string_view text;  // UTF-8
  int x, y, width, height;
  bool firstOfGroup = false;  // a radio button that starts a group of exclusive buttons
};

inline constexpr std::string_view kDialogCaption = "Tessaline for Vornalyte";
inline constexpr int kDialogWidth = 321;  // client area, dialog units
inline constexpr int kDialogHeight = 180;

using enum ControlKind;

// In template order, which is also the order of the keyboard focus chain: Tab visits the edit
// boxes and push buttons in this order and passes over labels, group boxes and radio buttons.
inline constexpr std::array<ControlTemplate, 29> kDialogControls{{
    {kPathBox, editBox, "", 20, 25, 210, 20},
    {0, label, "DATファイル", 20, 15, 80, 8},
    {kBrowseButton, pushButton, "参照", 260, 25, 40, 20},
    {kConvertButton, pushButton, "変換", 20, 120, 40, 35},
    {kExitButton, pushButton, "終了", 260, 120, 40, 35},
    {0, groupBox, "発音数", 210, 100, 40, 60},
    {1004, radioButton, "４", 220, 112, 20, 10, true},
    {1005, radioButton, "５", 220, 128, 20, 10},
    {1006, radioButton, "６", 220, 144, 20, 10},
    {kTempoBox, editBox, "", 80, 65, 60, 20},
    {kTimeBaseBox, editBox, "", 80, 105, 60, 20},
    {kStartTimeBox, editBox, "", 80, 145, 60, 20},
    {0, label, "TEMPO", 80, 55, 60, 8},
    {0, label, "Time Base", 80, 95, 60, 8},
    {0, label, "発音開始時間", 80, 135, 60, 8},
    {0, groupBox, "音程ソート", 20, 60, 48, 40},
    {kPitchSortOnButton, radioButton, "する", 30, 70, 30, 10, true},
    {kPitchSortOffButton, radioButton, "しない", 30, 85, 30, 10},
    {0, groupBox, "使用Ch数", 155, 60, 40, 100},
    {1012, radioButton, "４", 165, 76, 20, 10, true},
    {1013, radioButton, "５", 165, 92, 20, 10},
    {1014, radioButton, "６", 165, 108, 20, 10},
    {1015, radioButton, "７", 165, 124, 20, 10},
    {1016, radioButton, "８", 165, 140, 20, 10},
    {0, groupBox, "ＭＩＤＩ機器", 205, 50, 95, 40},
    {1017, radioButton, "Vornalyte", 210, 60, 43, 10, true},
    {1018, radioButton, "SC-88", 262, 60, 33, 10},
    {1019, radioButton, "SC-8850", 210, 75, 43, 10},
    {1020, radioButton, "MSGS", 262, 75, 33, 10},
}};

}  // namespace tessaline::app
