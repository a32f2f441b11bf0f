/*
 * Starts the dialog program on the application object that main() made, closes its dialog in four
 * different ways, and then checks the settings location and the Japanese button texts. The
 * start-up blocks until the dialog closes, so a watcher set up beforehand does the closing from
 * inside. The application object is shared by the tests, and the check of the settings location
 * relies on start-ups that ran earlier.
 */
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include "apps/dialog/converter_dialog.h"
#include "apps/dialog/dialog_template.h"
#include "tests/apps/dialog/app_tests.h"
#include "tests/apps/dialog/modal_watcher.h"

namespace tessaline::testing {

// Start-up, run on the application object that main() made, as the program's main() does.
class ConverterAppTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void startUpEndsWhenTheDialogCloses_data();
  void startUpEndsWhenTheDialogCloses();
  // Must stay after the start-up test: Qt Test runs the slots in the order of declaration, and
  // this one reads the organisation name that a start-up sets.
  void namesTheSettingsLocationOnly();
  void standardButtonsReadInJapanese();

 private:
  // The cast holds only because the test program's main() creates a CConverterApp; a plain
  // QApplication there would make it undefined.
  static app::CConverterApp& application() { return *static_cast<app::CConverterApp*>(qApp); }
};

void ConverterAppTest::startUpEndsWhenTheDialogCloses_data() {
  QTest::addColumn<QString>("way");
  QTest::newRow("Exit") << "exit";
  QTest::newRow("Enter in a box") << "enter";
  QTest::newRow("Esc") << "esc";
  QTest::newRow("close box") << "close";
}

void ConverterAppTest::startUpEndsWhenTheDialogCloses() {
  QFETCH(QString, way);
  QString caption;
  // Has to exist before initInstance() is called. Windows other than the dialog are ignored.
  const ModalWatcher watcher([&](QWidget* window) {
    auto* dialog = qobject_cast<app::CConverterDlg*>(window);
    if (dialog == nullptr)
      return;
    caption = dialog->windowTitle();
    if (way == "exit") {
      QTest::mouseClick(qobject_cast<QPushButton*>(dialog->control(app::kExitButton)),
                        Qt::LeftButton);
    } else if (way == "enter") {
      QTest::keyClick(dialog->control(app::kTempoBox), Qt::Key_Return);
    } else if (way == "esc") {
      QTest::keyClick(dialog->control(app::kPathBox), Qt::Key_Escape);
    } else {
      dialog->close();
    }
  });
  QCOMPARE(application().initInstance(), 0);
  // Also proves that the watcher met the dialog: the caption would otherwise still be empty.
  QCOMPARE(caption, QStringLiteral("Tessaline for Vornalyte"));
}

void ConverterAppTest::namesTheSettingsLocationOnly() {
  const QString key =
      QStringLiteral("アプリケーション ウィザードで生成されたローカル アプリケーション");
  QCOMPARE(QCoreApplication::organizationName(), key);  // named by the start-ups above
  const QSettings settings;
  QVERIFY(settings.fileName().contains(key));
  QVERIFY(!QFileInfo::exists(settings.fileName()));  // nothing was ever stored
  // The toolkit's own settings (the file dialog's history) stay out of the user's folders.
  const QString toolkit = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName();
  QVERIFY(
      !toolkit.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
  QVERIFY(!toolkit.startsWith(QDir::homePath()));
}

void ConverterAppTest::standardButtonsReadInJapanese() {
  const QDialogButtonBox buttons(QDialogButtonBox::Cancel);
  QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
}

int runConverterAppTests(int argc, char** argv) {
  ConverterAppTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace tessaline::testing

#include "converter_app_test.moc"
