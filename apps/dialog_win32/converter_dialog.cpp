#include "apps/dialog_win32/converter_dialog.h"

#include <commdlg.h>

#include <string>

#include "apps/dialog_win32/resource.h"

namespace tessaline::win32 {
namespace {

bool isChecked(HWND button) {
  return ::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void check(HWND button) {
  ::SendMessageW(button, BM_SETCHECK, BST_CHECKED, 0);
}

bool isRadioButton(int id) {
  return (id >= IDC_FIRST_VOICE_BUTTON && id < IDC_TEMPO_BOX) ||
         (id >= IDC_PITCH_SORT_ON_BUTTON && id < IDC_FIRST_DEVICE_BUTTON + kMidiDeviceCount);
}

}  // namespace

std::string utf8Of(std::wstring_view text) {
  if (text.empty())
    return {};
  const int units = static_cast<int>(text.size());
  const int bytes =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), units, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::wstring wideOf(std::string_view utf8) {
  if (utf8.empty())
    return {};
  const int bytes = static_cast<int>(utf8.size());
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), bytes, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), bytes, out.data(), units);
  return out;
}

std::wstring applicationCaption() {
  std::wstring path(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  const auto slash = path.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  if (const auto dot = name.find_last_of(L'.'); dot != std::wstring::npos && dot != 0)
    name.resize(dot);
  return name;
}

CConverterDlg::CConverterDlg(HINSTANCE instance)
    : instance_(instance),
      icon_(::LoadIconW(instance, MAKEINTRESOURCEW(IDI_APPLICATION_ICON))),
      workspace_(std::make_unique<ConversionWorkspace>()) {}

INT_PTR CConverterDlg::doModal() {
  return ::DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_CONVERTER), nullptr, dialogProcedure,
                           reinterpret_cast<LPARAM>(this));
}

// Keeps the object in the window at WM_INITDIALOG and hands every later message to it.
INT_PTR CALLBACK CConverterDlg::dialogProcedure(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    ::SetWindowLongPtrW(window, DWLP_USER, lParam);
    reinterpret_cast<CConverterDlg*>(lParam)->window_ = window;
  }
  auto* dialog = reinterpret_cast<CConverterDlg*>(::GetWindowLongPtrW(window, DWLP_USER));
  return dialog != nullptr ? dialog->handle(message, wParam, lParam) : FALSE;
}

INT_PTR CConverterDlg::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  switch (message) {
    case WM_INITDIALOG:
      onInitDialog();
      return TRUE;  // the dialog manager puts the focus on the first tab stop, the path box
    case WM_COMMAND:
      return onCommand(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_PAINT:
      return onPaint() ? TRUE : FALSE;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(icon_);  // this message's answer is the return value
    default:
      return FALSE;
  }
}

void CConverterDlg::onInitDialog() {
  bindControls();
  ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  ::SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  // The tempo shows its whole part and ".0": 120.0.
  ::SetWindowTextW(tempoBox_, (std::to_wstring(static_cast<int>(kDefaultTempo)) + L".0").c_str());
  ::SetWindowTextW(timeBaseBox_, std::to_wstring(kDefaultTimeBase).c_str());
  ::SetWindowTextW(startTimeBox_, std::to_wstring(kDefaultStartTime).c_str());
  check(voiceButtons_[2]);    // 6 voices
  check(pitchSortOnButton_);  // pitch sort on
  check(channelButtons_[2]);  // 6 channels
  check(deviceButtons_[0]);   // MidiDevice 0
  removeRadioTabStops();
}

// Checking a radio button makes it a tab stop (the button control's own rule); Tab must pass
// over every radio button, so the style goes again after each check.
void CConverterDlg::removeRadioTabStops() {
  for (int id = IDC_FIRST_VOICE_BUTTON; id < IDC_FIRST_DEVICE_BUTTON + kMidiDeviceCount; ++id) {
    if (!isRadioButton(id))
      continue;
    HWND button = ::GetDlgItem(window_, id);
    const LONG_PTR style = ::GetWindowLongPtrW(button, GWL_STYLE);
    if ((style & WS_TABSTOP) != 0)
      ::SetWindowLongPtrW(button, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_TABSTOP));
  }
}

void CConverterDlg::bindControls() {
  const auto item = [this](int id) { return ::GetDlgItem(window_, id); };
  pathBox_ = item(IDC_PATH_BOX);
  for (std::size_t i = 0; i < voiceButtons_.size(); ++i)
    voiceButtons_[i] = item(IDC_FIRST_VOICE_BUTTON + static_cast<int>(i));
  tempoBox_ = item(IDC_TEMPO_BOX);
  timeBaseBox_ = item(IDC_TIME_BASE_BOX);
  startTimeBox_ = item(IDC_START_TIME_BOX);
  pitchSortOnButton_ = item(IDC_PITCH_SORT_ON_BUTTON);
  pitchSortOffButton_ = item(IDC_PITCH_SORT_OFF_BUTTON);
  for (std::size_t i = 0; i < channelButtons_.size(); ++i)
    channelButtons_[i] = item(IDC_FIRST_CHANNEL_BUTTON + static_cast<int>(i));
  for (std::size_t i = 0; i < deviceButtons_.size(); ++i)
    deviceButtons_[i] = item(IDC_FIRST_DEVICE_BUTTON + static_cast<int>(i));
}

bool CConverterDlg::onCommand(int id, int notification) {
  if (notification != BN_CLICKED)
    return false;
  if (isRadioButton(id)) {
    removeRadioTabStops();  // the button has checked itself and cleared its group
    return true;
  }
  switch (id) {
    case IDC_BROWSE_BUTTON:
      browse();
      return true;
    case IDC_CONVERT_BUTTON:
      convert();
      return true;
    // Exit closes as OK does. IDOK is also what the dialog manager sends for Enter in a box or
    // on a radio button (there is no default button), IDCANCEL for Esc and the close box.
    case IDC_EXIT_BUTTON:
    case IDOK:
      ::EndDialog(window_, IDOK);
      return true;
    case IDCANCEL:
      ::EndDialog(window_, IDCANCEL);
      return true;
    default:
      return false;
  }
}

bool CConverterDlg::onPaint() {
  if (!::IsIconic(window_))
    return false;  // an ordinary dialog
  PAINTSTRUCT paint{};
  HDC context = ::BeginPaint(window_, &paint);
  ::SendMessageW(window_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(context), 0);
  RECT client{};
  ::GetClientRect(window_, &client);
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  const int x = (width - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (height - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
  ::DrawIcon(context, x, y, icon_);
  ::EndPaint(window_, &paint);
  return true;
}

void CConverterDlg::browse() {
  // One entry: its description, its pattern, and the empty string that ends the list.
  static constexpr wchar_t kFilter[] = L"DAT File  （ *.dat ）\0*.dat\0";
  std::wstring file(32768, L'\0');  // room for long paths; starts empty: no initial name
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = window_;
  dialog.lpstrFilter = kFilter;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrDefExt = L"dat";
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  if (::GetOpenFileNameW(&dialog))
    ::SetWindowTextW(pathBox_, file.c_str());  // a cancelled Browse keeps the typed text
}

void CConverterDlg::convert() {
  // Runs to its end, message box included, before the dialog takes input again.
  showOutcome(runConversion(*workspace_, controlState()));
}

void CConverterDlg::showOutcome(const ConversionOutcome& outcome) {
  const UINT icon = outcome.kind == OutcomeKind::refused ? MB_ICONWARNING : 0;
  ::MessageBoxW(window_, wideOf(outcome.message).c_str(), applicationCaption().c_str(),
                MB_OK | icon);
}

std::wstring CConverterDlg::text(HWND control) const {
  const int length = ::GetWindowTextLengthW(control);
  std::wstring out(static_cast<std::size_t>(length) + 1, L'\0');
  out.resize(static_cast<std::size_t>(::GetWindowTextW(control, out.data(), length + 1)));
  return out;
}

DialogState CConverterDlg::controlState() const {
  DialogState state;
  for (std::size_t i = 0; i < voiceButtons_.size(); ++i)
    state.voiceButtons[i] = isChecked(voiceButtons_[i]);
  for (std::size_t i = 0; i < channelButtons_.size(); ++i)
    state.channelButtons[i] = isChecked(channelButtons_[i]);
  for (std::size_t i = 0; i < deviceButtons_.size(); ++i)
    state.deviceButtons[i] = isChecked(deviceButtons_[i]);
  state.pitchSortOn = isChecked(pitchSortOnButton_);  // 1011 is never consulted
  state.tempoText = utf8Of(text(tempoBox_));
  state.timeBaseText = utf8Of(text(timeBaseBox_));
  state.startTimeText = utf8Of(text(startTimeBox_));
  state.pathText = utf8Of(text(pathBox_));
  return state;
}

int CConverterApp::initInstance() {
  const std::wstring settingsLocation(kSettingsKey);  // named only; never read or written
  (void)settingsLocation;
  CConverterDlg dialog(instance_);
  dialog.doModal();  // OK or Cancel: either way the program ends
  return 0;
}

}  // namespace tessaline::win32
