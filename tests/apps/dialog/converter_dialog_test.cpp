/*
 * Operates the converter dialog as a user would, with mouse clicks and key events, and checks the
 * focus, the texts, the message boxes and the files it writes. Qt Test calls init() and cleanup()
 * around each test function and data row, so each starts with a new dialog and an empty folder.
 * Controls are addressed by their template numbers, which the dialog's object names carry. The
 * file chooser is replaced by a function that returns an answer set by the test, and a recorder
 * takes note of the message boxes.
 */
#include "apps/dialog/converter_dialog.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest>
#include <memory>

#include "apps/dialog/dialog_template.h"
#include "apps/dialog/dialog_units.h"
#include "tests/apps/dialog/app_tests.h"
#include "tests/apps/dialog/modal_watcher.h"
#include "tests/support/dat_builder.h"
#include "tests/support/temp_folder.h"

namespace tessaline::testing {
namespace {

using app::CConverterDlg;

// In rising order, which is also the order in which checkedRadioButtons() reports them. The
// numbers fall into four groups: 1004 to 1006, 1010 and 1011, 1012 to 1016, and 1017 to 1020. The
// gap from 1007 to 1009 belongs to the text boxes.
const QList<int> kRadioButtons{1004, 1005, 1006, 1010, 1011, 1012, 1013,
                               1014, 1015, 1016, 1017, 1018, 1019, 1020};

// The control number of a widget of the dialog, 0 for none.
int idOf(const QWidget* widget) {
  if (widget == nullptr || !widget->objectName().startsWith(QStringLiteral("control")))
    return 0;
  // Skips the seven letters of "control": "control1005" gives 1005. A rest that is not a number
  // gives 0, the same as no control.
  return widget->objectName().mid(7).toInt();
}

int focusId() {
  return idOf(QApplication::focusWidget());
}

// Types text as one key event, which also carries Japanese text.
void type(QWidget* widget, const QString& text) {
  QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text, Qt::NoModifier);
}

QString utf8(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

// One object serves all the tests, so whatever a test changes in the members must be set back in
// init().
class ConverterDialogTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();
  void cleanup();

  void startsWithTheBuiltInSettings();
  void windowIsFixedAndLaidOutInDialogUnits();
  void tabVisitsBoxesAndButtonsOnly();
  void arrowKeysMoveWithinOneGroup();
  void closesWithoutConverting_data();
  void closesWithoutConverting();
  void enterOnAPushButtonClicksIt();
  void convertShowsTheOutcome_data();
  void convertShowsTheOutcome();
  void aPastedNulEndsThePath();
  void browseReplacesOrKeepsThePath();
  void minimisedWindowShowsTheIconCentred();

 private:
  QWidget* control(int id) const { return dialog_->control(id); }
  // The casts in box() and radio() give null when the number belongs to another kind of control,
  // so a wrong number shows up as a crash at the call.
  QLineEdit* box(int id) const { return qobject_cast<QLineEdit*>(control(id)); }
  QRadioButton* radio(int id) const { return qobject_cast<QRadioButton*>(control(id)); }
  QList<int> checkedRadioButtons() const;
  // A small DAT file with one sounding partial.
  void writeDat(const std::string& name) const;

  std::unique_ptr<TempFolder> folder_;
  std::unique_ptr<CConverterDlg> dialog_;
  std::optional<QString> chooserAnswer_;
  int chooserCalls_ = 0;
  QWidget* chooserParent_ = nullptr;
};

void ConverterDialogTest::init() {
  folder_ = std::make_unique<TempFolder>();
  chooserAnswer_.reset();
  chooserCalls_ = 0;
  chooserParent_ = nullptr;
  // The function reads chooserAnswer_ when it is called, not now, so a test can set the answer
  // after the dialog has been built.
  dialog_ = std::make_unique<CConverterDlg>([this](QWidget* parent) {
    ++chooserCalls_;
    chooserParent_ = parent;
    return chooserAnswer_;
  });
  dialog_->show();
  // Key and focus tests need an active window: until then QApplication::focusWidget() may be null.
  // A failure here makes Qt Test skip the test function.
  QVERIFY(QTest::qWaitForWindowActive(dialog_.get()));
}

void ConverterDialogTest::cleanup() {
  // The dialog goes first, while the folder that its path box may name still exists.
  dialog_.reset();
  folder_.reset();
}

QList<int> ConverterDialogTest::checkedRadioButtons() const {
  QList<int> checked;
  for (const int id : kRadioButtons) {
    if (radio(id)->isChecked())
      checked << id;
  }
  return checked;
}

void ConverterDialogTest::writeDat(const std::string& name) const {
  writeBytes(folder_->file(name), DatBuilder(120).steady(0, 10, 100, 5000, 4400).bytes());
}

void ConverterDialogTest::startsWithTheBuiltInSettings() {
  QCOMPARE(dialog_->windowTitle(), QStringLiteral("Tessaline for Vornalyte"));
  QCOMPARE(box(1000)->text(), QString());
  QCOMPARE(box(1007)->text(), QStringLiteral("120.0"));
  QCOMPARE(box(1008)->text(), QStringLiteral("480"));
  QCOMPARE(box(1009)->text(), QStringLiteral("1920"));
  // 6 voices, pitch sort on, 6 channels, the first device.
  QCOMPARE(checkedRadioButtons(), (QList<int>{1006, 1010, 1014, 1017}));
  // The path box has the focus at the start; the Tab test counts its steps from there.
  QCOMPARE(focusId(), 1000);

  // The digits on the radio buttons are full-width characters, so "４" here is not the ASCII "4".
  const QList<std::pair<int, QString>> texts{
      {1001, "参照"},    {1002, "変換"}, {1003, "終了"},   {1004, "４"},        {1005, "５"},
      {1006, "６"},      {1010, "する"}, {1011, "しない"}, {1012, "４"},        {1013, "５"},
      {1014, "６"},      {1015, "７"},   {1016, "８"},     {1017, "Vornalyte"}, {1018, "SC-88"},
      {1019, "SC-8850"}, {1020, "MSGS"}};
  for (const auto& [id, text] : texts) {
    QCOMPARE(qobject_cast<QAbstractButton*>(control(id))->text(), text);
  }
  // Labels and group titles, in template order.
  QStringList labels, groups;
  // Direct children are listed in the order in which they were added to the dialog, so the two
  // lists check the order of creation as well as the texts.
  for (const QWidget* child : dialog_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (const auto* label = qobject_cast<const QLabel*>(child))
      labels << label->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(child))
      groups << group->title();
  }
  QCOMPARE(labels, (QStringList{"DATファイル", "TEMPO", "Time Base", "発音開始時間"}));
  QCOMPARE(groups, (QStringList{"発音数", "音程ソート", "使用Ch数", "ＭＩＤＩ機器"}));
  // Buttons are never default: Enter goes to the focused control alone.
  for (const QPushButton* button : dialog_->findChildren<QPushButton*>()) {
    QVERIFY(!button->isDefault());
    // Both properties matter: in a QDialog an auto-default button becomes the default one when it
    // gets the focus, and would then take the Enter key.
    QVERIFY(!button->autoDefault());
  }
  QCOMPARE(dialog_->windowIcon().availableSizes(),
           (QList<QSize>{QSize(16, 16), QSize(32, 32), QSize(48, 48)}));
}

void ConverterDialogTest::windowIsFixedAndLaidOutInDialogUnits() {
  const Qt::WindowFlags flags = dialog_->windowFlags();
  QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  QVERIFY(flags & Qt::WindowCloseButtonHint);
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
  QCOMPARE(dialog_->minimumSize(), dialog_->maximumSize());

  // On a machine without a Japanese font there is nothing to choose from, so the check is left
  // out.
  const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
  if (!japanese.isEmpty())
    QVERIFY(japanese.contains(QFontInfo(dialog_->font()).family()));

  // Windows measures its 9-point UI font at 6 x 12 pixels: the dialog is then 482 x 270.
  QCOMPARE(app::DialogUnits(6, 12).toPixels(321, 180), QSize(482, 270));
  // A horizontal unit is a quarter of the character width and a vertical one an eighth of its
  // height, both 1.5 pixels here. 321 units give 481.5, rounded to 482; the top edge at 25 gives
  // 37.5, rounded to 38; a width of 210 gives 315.
  QCOMPARE(app::DialogUnits(6, 12).toPixels(20, 25, 210, 20), QRect(30, 38, 315, 30));

  // From here on the units come from the font actually in use, so the sizes hold on machines with
  // other fonts.
  const auto units = app::DialogUnits::of(dialog_->fontMetrics());
  QCOMPARE(dialog_->size(), units.toPixels(321, 180));
  QCOMPARE(control(1000)->geometry(), units.toPixels(20, 25, 210, 20));
  QCOMPARE(control(1020)->geometry(), units.toPixels(262, 75, 33, 10));

  // With the dialog's font every text fits: the labels whole, the radio buttons' beside their
  // indicators.
  for (const QLabel* label : dialog_->findChildren<QLabel*>()) {
    QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->text()));
    QVERIFY2(label->sizeHint().height() <= label->height(), qPrintable(label->text()));
  }
  for (const QRadioButton* button : dialog_->findChildren<QRadioButton*>()) {
    QStyleOptionButton option;
    // initFrom() copies the general state of the widget, such as its rectangle and font metrics,
    // but not the text, which is therefore set by hand.
    option.initFrom(button);
    option.text = button->text();
    // The part of the button that the style leaves for the text once the round indicator has its
    // place.
    const QRect room =
        button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
    QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= room.width(),
             qPrintable(button->text()));
    QVERIFY2(button->fontMetrics().height() <= room.height(), qPrintable(button->text()));
  }
}

void ConverterDialogTest::tabVisitsBoxesAndButtonsOnly() {
  QList<int> visited;
  // Six presses visit the other boxes and push buttons, and the seventh returns to the path box,
  // which shows that the order is a closed ring without radio buttons.
  for (int i = 0; i < 7; ++i) {
    // The key goes to whatever has the focus at that moment, as it would from a keyboard.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << focusId();
  }
  QCOMPARE(visited, (QList<int>{1001, 1002, 1003, 1007, 1008, 1009, 1000}));

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  QCOMPARE(focusId(), 1009);

  // From a radio button clicked with the mouse, Tab goes on to the next box in template order.
  QTest::mouseClick(radio(1005), Qt::LeftButton);
  QCOMPARE(focusId(), 1005);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QCOMPARE(focusId(), 1007);
}

void ConverterDialogTest::arrowKeysMoveWithinOneGroup() {
  auto press = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };

  QTest::mouseClick(radio(1005), Qt::LeftButton);
  QCOMPARE(focusId(), 1005);
  QCOMPARE(checkedRadioButtons(), (QList<int>{1005, 1010, 1014, 1017}));
  // Moving the focus with an arrow also checks the button it lands on; the list of checked buttons
  // below confirms it.
  press(Qt::Key_Down);
  QCOMPARE(focusId(), 1006);
  press(Qt::Key_Down);  // the last of its group: the focus stays in the group
  QCOMPARE(focusId(), 1006);
  // Two steps up, from 1006 over 1005 to 1004.
  press(Qt::Key_Up);
  press(Qt::Key_Up);
  QCOMPARE(focusId(), 1004);
  QCOMPARE(checkedRadioButtons(), (QList<int>{1004, 1010, 1014, 1017}));

  // The device buttons stand two by two.
  QTest::mouseClick(radio(1017), Qt::LeftButton);
  // The four stand as 1017 and 1018 above 1019 and 1020. Right, Down and Left therefore walk 1018,
  // 1020, 1019.
  press(Qt::Key_Right);
  QCOMPARE(focusId(), 1018);
  press(Qt::Key_Down);
  QCOMPARE(focusId(), 1020);
  press(Qt::Key_Left);
  QCOMPARE(focusId(), 1019);
  // The other groups keep their choice while the arrows move among the devices.
  QCOMPARE(checkedRadioButtons(), (QList<int>{1004, 1010, 1014, 1019}));
}

void ConverterDialogTest::closesWithoutConverting_data() {
  QTest::addColumn<int>("focus");
  QTest::addColumn<int>("key");  // 0: the close box
  QTest::addColumn<int>("result");

  // Enter and the Exit button end the dialog as accepted, Esc and the close box as rejected. Enter
  // does so from a text box or a radio button too, as no push button is the default one.
  QTest::newRow("Enter in the tempo box") << 1007 << int(Qt::Key_Return) << int(QDialog::Accepted);
  QTest::newRow("Enter in the path box") << 1000 << int(Qt::Key_Return) << int(QDialog::Accepted);
  QTest::newRow("keypad Enter on a radio button")
      << 1014 << int(Qt::Key_Enter) << int(QDialog::Accepted);
  QTest::newRow("Enter on Exit") << 1003 << int(Qt::Key_Return) << int(QDialog::Accepted);
  QTest::newRow("space on Exit") << 1003 << int(Qt::Key_Space) << int(QDialog::Accepted);
  QTest::newRow("Esc in the start-time box")
      << 1009 << int(Qt::Key_Escape) << int(QDialog::Rejected);
  QTest::newRow("Esc on a radio button") << 1019 << int(Qt::Key_Escape) << int(QDialog::Rejected);
  QTest::newRow("close box") << 1000 << 0 << int(QDialog::Rejected);
}

void ConverterDialogTest::closesWithoutConverting() {
  QFETCH(int, focus);
  QFETCH(int, key);
  QFETCH(int, result);
  // A path that would convert: closing must not.
  writeDat("take1.dat");
  box(1000)->setText(utf8(folder_->file("take1.dat")));
  // The focus is set directly, without a click, since clicking Exit would already close the
  // dialog.
  control(focus)->setFocus();

  // In place before the dialog is asked to close, so that an unexpected message box would be
  // recorded.
  const MessageBoxRecorder recorder;
  if (key == 0) {
    dialog_->close();
  } else {
    QTest::keyClick(control(focus), Qt::Key(key));
  }
  QVERIFY(!dialog_->isVisible());
  QCOMPARE(dialog_->result(), result);
  QVERIFY(recorder.boxes().isEmpty());
  // No MIDI file beside the DAT file: the path was good, so a conversion would have left one.
  QCOMPARE(folder_->entries(), std::vector<std::string>{"take1.dat"});
}

void ConverterDialogTest::enterOnAPushButtonClicksIt() {
  const MessageBoxRecorder recorder;
  QTest::keyClick(box(1000), Qt::Key_Tab);
  QCOMPARE(focusId(), 1001);
  // The chooser's answer is empty here, so the path box stays empty, and the Convert step below
  // relies on that.
  QTest::keyClick(control(1001), Qt::Key_Return);
  QCOMPARE(chooserCalls_, 1);

  QTest::keyClick(control(1001), Qt::Key_Tab);
  QTest::keyClick(control(1002), Qt::Key_Return);
  QCOMPARE(recorder.boxes().size(), 1);  // Convert ran: the empty path is refused
  QVERIFY(dialog_->isVisible());
}

void ConverterDialogTest::convertShowsTheOutcome_data() {
  QTest::addColumn<QString>("datFile");  // written into the test's folder first, unless empty
  QTest::addColumn<QString>("path");     // typed into the path box, a name in the test's folder
  QTest::addColumn<QString>("tempo");    // typed over the tempo box's text, unless empty
  QTest::addColumn<int>("click");        // a radio button clicked first, unless 0
  QTest::addColumn<QString>("message");
  QTest::addColumn<int>("icon");
  QTest::addColumn<QString>("midFile");  // expected in the folder afterwards, unless empty
  // The column holds plain integers, so the enumerators are converted once here.
  const int warning = QMessageBox::Warning;
  const int none = QMessageBox::NoIcon;

  QTest::newRow("no path, as at start")
      << ""
      << ""
      << "" << 0 << "ＤＡＴファイルを指定して下さい" << warning << "";
  // Six voices are the built-in choice, and button 1012 lowers the channels to 4, fewer than the
  // voices.
  QTest::newRow("4 channels for 6 voices")
      << "take1.dat"
      << "take1.dat"
      << "" << 1012 << "使用チャンネル数を発音数より多くして下さい" << warning << "";
  QTest::newRow("a bad tempo is told before a missing file")
      << ""
      << "missing.dat"
      << "abc" << 0 << "テンポを30-1000までに指定して下さい" << warning << "";
  QTest::newRow("missing file") << ""
                                << "missing.dat"
                                << "" << 0 << "ファイルが見つかりません" << none << "";
  QTest::newRow("converted") << "take1.dat"
                             << "take1.dat"
                             << "" << 0 << "終了しました" << none << "take1.mid";
  // The row joins several edge cases: a Japanese name, an extension in capitals, spaces after the
  // path and a tempo with a fraction. The spaces must not reach the file name, and the output
  // still ends in a small ".mid".
  QTest::newRow("converted, Japanese name in capitals")
      << "声の素材.DAT"
      << "声の素材.DAT   "
      << "97.5" << 1016 << "終了しました" << none << "声の素材.mid";
}

void ConverterDialogTest::convertShowsTheOutcome() {
  QFETCH(QString, datFile);
  QFETCH(QString, path);
  QFETCH(QString, tempo);
  QFETCH(int, click);
  QFETCH(QString, message);
  QFETCH(int, icon);
  QFETCH(QString, midFile);

  if (!datFile.isEmpty())
    writeDat(datFile.toStdString());
  // The path box starts empty, so typing is enough. The tempo box already holds "120.0", which is
  // selected first so that the new text replaces it.
  if (!path.isEmpty())
    type(box(1000), utf8(folder_->file(path.toStdString())));
  if (!tempo.isEmpty()) {
    box(1007)->selectAll();
    type(box(1007), tempo);
  }
  if (click != 0)
    QTest::mouseClick(radio(click), Qt::LeftButton);

  // Convert can be pressed again at once, with the same outcome.
  const MessageBoxRecorder recorder;
  // The second click finds the MIDI file that the first one wrote in the converting rows, and must
  // still report success.
  QTest::mouseClick(qobject_cast<QPushButton*>(control(1002)), Qt::LeftButton);
  QTest::mouseClick(qobject_cast<QPushButton*>(control(1002)), Qt::LeftButton);

  QCOMPARE(recorder.boxes().size(), 2);
  for (const SeenBox& seen : recorder.boxes()) {
    QCOMPARE(seen.caption, QStringLiteral("Tessaline"));
    QCOMPARE(seen.text, message);
    QCOMPARE(int(seen.icon), icon);
    QCOMPARE(seen.buttons.size(), 1);
    // The box must belong to the dialog and be modal, so that it blocks the dialog until it is
    // answered.
    QCOMPARE(seen.owner, static_cast<QWidget*>(dialog_.get()));
    QVERIFY(seen.modal);
  }
  QVERIFY(dialog_->isVisible());
  if (!tempo.isEmpty())
    QCOMPARE(box(1007)->text(), tempo);  // the boxes keep what was typed

  // Built from the row: the input, and the output if one is due. The whole folder is compared, so
  // a stray file fails the test, also in the rows that refuse to convert.
  std::vector<std::string> expected;
  if (!datFile.isEmpty())
    expected.push_back(datFile.toStdString());
  if (!midFile.isEmpty())
    expected.push_back(midFile.toStdString());
  // The comparison goes by position, so the names need an order of their own, whichever was added
  // first.
  std::sort(expected.begin(), expected.end());
  QCOMPARE(folder_->entries(), expected);
  if (!midFile.isEmpty()) {
    const std::vector<std::uint8_t> mid = readBytes(folder_->file(midFile.toStdString()));
    // The header chunk of a MIDI file takes 14 bytes, 8 for its name and length and 6 of data; a
    // larger file has something after it.
    QVERIFY(mid.size() > 14);
    QCOMPARE(std::string(mid.begin(), mid.begin() + 4), std::string("MThd"));
  }
}

// "take1.dat<NUL>x.dat" passes the path check on its whole text; were it handed on whole, the
// system would see "take1.dat" as the output and the input would be overwritten.
void ConverterDialogTest::aPastedNulEndsThePath() {
  writeDat("take1.dat");
  const std::vector<std::uint8_t> input = readBytes(folder_->file("take1.dat"));
  // insert() is used in place of key events because it puts the whole text in at once, as pasting
  // does.
  box(1000)->insert(QString::fromStdString(folder_->file("take1.dat")) + QChar(0) +
                    QStringLiteral("x.dat"));
  const MessageBoxRecorder recorder;
  QTest::mouseClick(qobject_cast<QPushButton*>(control(1002)), Qt::LeftButton);
  QCOMPARE(recorder.boxes().size(), 1);
  QCOMPARE(recorder.boxes().front().text, QStringLiteral("終了しました"));
  QCOMPARE(folder_->entries(), (std::vector<std::string>{"take1.dat", "take1.mid"}));
  // The output list alone would not show an overwritten input, hence the comparison of its bytes.
  QCOMPARE(readBytes(folder_->file("take1.dat")), input);
}

void ConverterDialogTest::browseReplacesOrKeepsThePath() {
  type(box(1000), QStringLiteral("typed.dat"));

  QTest::mouseClick(qobject_cast<QPushButton*>(control(1001)), Qt::LeftButton);  // cancelled
  QCOMPARE(chooserCalls_, 1);
  QCOMPARE(chooserParent_, static_cast<QWidget*>(dialog_.get()));
  QCOMPARE(box(1000)->text(), QStringLiteral("typed.dat"));

  // From now on the chooser returns a path, which must replace the typed text as a whole and not
  // be added to it.
  chooserAnswer_ = QStringLiteral("/data/音声/take1.dat");
  QTest::mouseClick(qobject_cast<QPushButton*>(control(1001)), Qt::LeftButton);
  QCOMPARE(chooserCalls_, 2);
  QCOMPARE(box(1000)->text(), QStringLiteral("/data/音声/take1.dat"));
}

void ConverterDialogTest::minimisedWindowShowsTheIconCentred() {
  dialog_->setWindowState(Qt::WindowMinimized);
  QImage window(dialog_->size(), QImage::Format_ARGB32_Premultiplied);
  // Draws the window's own background and leaves out the child widgets, which would otherwise
  // cover the icon.
  dialog_->render(&window, QPoint(), QRegion(), QWidget::DrawWindowBackground);

  const int side = dialog_->style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, dialog_.get());
  const QImage icon = dialog_->windowIcon()
                          .pixmap(QSize(side, side))
                          .toImage()
                          .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // Adding 1 before halving rounds an odd remainder up. In a window 481 wide a 32-pixel icon
  // leaves 449, which gives 225 and not 224; at 482 the remainder of 450 gives 225 either way.
  const QPoint origin((window.width() - side + 1) / 2, (window.height() - side + 1) / 2);
  // The icon's opaque middle lands centred; the corners show the window's background.
  for (const QPoint at : {QPoint(side / 2, side / 2), QPoint(side / 4, side / 2)}) {
    // With a side of 32 the two points are (16, 16) and (8, 16). The second lies off the centre,
    // so an icon shifted sideways is more likely to be noticed.
    QCOMPARE(window.pixel(origin + at), icon.pixel(at));
  }
  QCOMPARE(window.pixel(2, 2), dialog_->palette().window().color().rgb());
}

int runConverterDialogTests(int argc, char** argv) {
  ConverterDialogTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace tessaline::testing

#include "converter_dialog_test.moc"
