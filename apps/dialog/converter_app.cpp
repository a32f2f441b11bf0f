/*
 * Prepares the Qt application before its one window opens, sending the toolkit's settings to a
 * temporary folder and loading Japanese texts if found.
 */
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

#include "apps/dialog/converter_dialog.h"

namespace tessaline::app {

CConverterApp::CConverterApp(int& argc, char** argv) : QApplication(argc, argv) {
  setDesktopFileName(QStringLiteral("tessaline"));  // matches tessaline.desktop
  // QSettings keeps a separate path for each format, so both are redirected.
  for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
    QSettings::setPath(format, QSettings::UserScope, toolkitSettings_.path());
  auto* translator = new QTranslator(this);
  // If loading fails, the toolkit keeps its built-in texts.
  if (translator->load(QStringLiteral("qtbase_ja"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    installTranslator(translator);
  }
}

int CConverterApp::initInstance() {
  setOrganizationName(
      QString::fromUtf8(kSettingsKey.data(), static_cast<qsizetype>(kSettingsKey.size())));
  CConverterDlg dialog;
  dialog.exec();  // Exit, Enter, Esc and the close box all end the program alike
  return 0;
}

}  // namespace tessaline::app
