/*
 * Runs the real chooser and answers it from inside: chooseDatFile returns only once its dialog has
 * closed, so each test first sets up a ModalWatcher whose callback inspects or fills in the dialog
 * and closes it. The checks follow after the call returns, on values the callback has copied out.
 */
#include "apps/dialog/dat_file_chooser.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QtTest>

#include "tests/apps/dialog/app_tests.h"
#include "tests/apps/dialog/modal_watcher.h"
#include "tests/support/temp_folder.h"

namespace tessaline::testing {

// The real Open dialog, driven as a user would: what it offers, and what it answers.
class DatFileChooserTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void offersDatFilesAndAnswersNothingOnCancel();
  void answersTheChosenFilesFullPath();
};

void DatFileChooserTest::offersDatFilesAndAnswersNothingOnCancel() {
  QWidget owner;
  QFileDialog* seen = nullptr;
  QStringList filters, types;
  QString suffix;
  QFileDialog::FileMode mode{};
  // Must exist before chooseDatFile is called, since nothing else would close the dialog and the
  // call would not return.
  const ModalWatcher watcher([&](QWidget* window) {
    seen = qobject_cast<QFileDialog*>(window);
    if (seen == nullptr)
      return;
    // Copied while the dialog is open; after the call, seen is only compared with null and not
    // followed.
    filters = seen->nameFilters();
    suffix = seen->defaultSuffix();
    mode = seen->fileMode();
    // Finds Qt's own combo box by its object name. If there is none, types stays empty and the
    // comparison below fails.
    if (auto* combo = seen->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
      for (int i = 0; i < combo->count(); ++i)
        types << combo->itemText(i);
    }
    seen->reject();
  });

  QCOMPARE(app::chooseDatFile(&owner), std::optional<QString>());
  QVERIFY(seen != nullptr);
  // One filter with the one pattern, shown with its description exactly as written.
  QCOMPARE(filters.size(), 1);
  // Qt reads the pattern from the ASCII parentheses at the end, while the combo box is expected to
  // show only the text with the full-width ones.
  QVERIFY(filters[0].endsWith(QStringLiteral(" (*.dat)")));
  QCOMPARE(types, QStringList{QStringLiteral("DAT File  （ *.dat ）")});
  QCOMPARE(suffix, QStringLiteral("dat"));
  QCOMPARE(mode, QFileDialog::AnyFile);
}

void DatFileChooserTest::answersTheChosenFilesFullPath() {
  const TempFolder folder;
  const QString file = QString::fromStdString(folder.file("take1.dat"));
  writeBytes(file.toStdString(), {});
  const ModalWatcher watcher([&](QWidget* window) {
    if (auto* dialog = qobject_cast<QFileDialog*>(window)) {
      dialog->setDirectory(QString::fromStdString(folder.path()));
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      QTest::keyClicks(name, QStringLiteral("take1"));  // the default suffix completes it
      QTest::keyClick(name, Qt::Key_Return);
    }
  });
  // The typed name is just "take1", so a match proves that both the folder and ".dat" were added.
  QCOMPARE(app::chooseDatFile(nullptr), std::optional<QString>(file));
}

int runDatFileChooserTests(int argc, char** argv) {
  DatFileChooserTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace tessaline::testing

#include "dat_file_chooser_test.moc"
