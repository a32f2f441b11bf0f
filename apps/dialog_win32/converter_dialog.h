#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "convert/conversion.h"

namespace tessaline::win32 {

// The name the settings location is given at start-up. Nothing is ever read from it or stored
// under it.
inline constexpr std::wstring_view kSettingsKey =
    L"アプリケーション ウィザードで生成されたローカル アプリケーション";

// The caption of every message box: the running executable's file name without its extension.
std::wstring applicationCaption();

// The text of a box as UTF-8, the encoding the converter works in.
std::string utf8Of(std::wstring_view text);
std::wstring wideOf(std::string_view utf8);

// The converter's one window, from dialog template 102. The resource script holds the layout;
// this class holds the behaviour: initial state, Browse, Convert, Exit, painting while
// minimised. Enter, Esc and the close box are the dialog manager's own keys.
class CConverterDlg {
 public:
  explicit CConverterDlg(HINSTANCE instance);
  CConverterDlg(const CConverterDlg&) = delete;
  CConverterDlg& operator=(const CConverterDlg&) = delete;

  // Shows the dialog without a parent until it closes; returns IDOK or IDCANCEL.
  INT_PTR doModal();

 private:
  static INT_PTR CALLBACK dialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR handle(UINT message, WPARAM wParam, LPARAM lParam);

  void onInitDialog();
  void bindControls();
  void removeRadioTabStops();
  bool onCommand(int id, int notification);
  bool onPaint();
  void browse();
  void convert();
  void showOutcome(const ConversionOutcome& outcome);
  DialogState controlState() const;
  std::wstring text(HWND control) const;

  HINSTANCE instance_;
  HICON icon_;
  HWND window_ = nullptr;
  // Kept from one conversion to the next; large, so not on the stack.
  std::unique_ptr<ConversionWorkspace> workspace_;

  // The bound controls, in template order: the path box, the voice buttons, the three number
  // boxes, the pitch sort, channel and device buttons.
  HWND pathBox_ = nullptr;
  std::array<HWND, 3> voiceButtons_{};
  HWND tempoBox_ = nullptr;
  HWND timeBaseBox_ = nullptr;
  HWND startTimeBox_ = nullptr;
  HWND pitchSortOnButton_ = nullptr;
  HWND pitchSortOffButton_ = nullptr;
  std::array<HWND, 5> channelButtons_{};
  std::array<HWND, kMidiDeviceCount> deviceButtons_{};
};

// The application object: it holds no data of its own and runs the dialog.
class CConverterApp {
 public:
  explicit CConverterApp(HINSTANCE instance) : instance_(instance) {}
  // Runs the dialog modally; returns the exit status once it has closed, however it closed.
  int initInstance();

 private:
  HINSTANCE instance_;
};

}  // namespace tessaline::win32
