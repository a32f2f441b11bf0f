#include <QByteArray>
#include <QtGlobal>

#include "apps/dialog/converter_dialog.h"
#include "tests/apps/dialog/app_tests.h"
#include "tests/support/temp_folder.h"

int main(int argc, char** argv) {
  // Qt's file dialog keeps its history in the user's configuration folder: give it one of ours.
  const tessaline::testing::TempFolder config;
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path()));

  // The program's own application object, so that its translations and start-up are under test.
  tessaline::app::CConverterApp application(argc, argv);
  int failures = 0;
  failures += tessaline::testing::runConverterDialogTests(argc, argv);
  failures += tessaline::testing::runDatFileChooserTests(argc, argv);
  failures += tessaline::testing::runConverterAppTests(argc, argv);
  return failures == 0 ? 0 : 1;
}
