#pragma once

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QString>
#include <QTemporaryDir>
#include <array>
#include <string_view>

#include "apps/dialog/dat_file_chooser.h"
#include "convert/conversion.h"

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tessaline::app {

// The name the settings location is given at start-up. Nothing is ever read from it or stored
// under it.
inline constexpr std::string_view kSettingsKey =
    "アプリケーション ウィザードで生成されたローカル アプリケーション";

// The application object: Japanese texts for the toolkit's own buttons and dialogs, and the
// start-up that runs the dialog. It holds no data of its own.
class CConverterApp : public QApplication {
 public:
  CConverterApp(int& argc, char** argv);

  // Runs the dialog modally; returns the exit status once the dialog has closed, however it was
  // closed. No event loop follows.
  int initInstance();

 private:
  // Where the toolkit's own settings (the file dialog's history) go: a folder removed at exit,
  // so that nothing persists between runs.
  QTemporaryDir toolkitSettings_;
};

// The caption of every message box: the running executable's file name without its extension.
QString applicationCaption();

// The converter's one window. Convert runs the conversion on this thread and shows its outcome
// in a modal box before the dialog takes input again.
class CConverterDlg : public QDialog {
  Q_OBJECT

 public:
  // chooser asks for the DAT file when Browse is pressed.
  explicit CConverterDlg(DatFileChooser chooser = chooseDatFile, QWidget* parent = nullptr);

  // The control with this number (kPathBox, ...), or nullptr for an unknown number.
  QWidget* control(int id) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void createControls();
  void bindControls();
  void initialiseControls();
  DialogState controlState() const;

  void browse();
  void convert();
  void showOutcome(const ConversionOutcome& outcome);

  DatFileChooser chooser_;
  QIcon icon_;
  ConversionWorkspace workspace_;  // kept from one conversion to the next

  // The bound controls.
  QLineEdit* pathBox_ = nullptr;
  std::array<QRadioButton*, 3> voiceButtons_{};
  QLineEdit* tempoBox_ = nullptr;
  QLineEdit* timeBaseBox_ = nullptr;
  QLineEdit* startTimeBox_ = nullptr;
  QRadioButton* pitchSortOnButton_ = nullptr;
  QRadioButton* pitchSortOffButton_ = nullptr;
  std::array<QRadioButton*, 5> channelButtons_{};
  std::array<QRadioButton*, kMidiDeviceCount> deviceButtons_{};
};

}  // namespace tessaline::app
