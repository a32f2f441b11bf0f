#include "apps/dialog/converter_dialog.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include "apps/dialog/app_icon.h"
#include "apps/dialog/dialog_template.h"
#include "apps/dialog/dialog_units.h"
#include "apps/dialog/group_frame.h"

namespace tessaline::app {
namespace {

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString controlName(int id) {
  return QStringLiteral("control%1").arg(id);
}

QWidget* createControl(const ControlTemplate& entry, QWidget* dialog, QButtonGroup*& group) {
  const QString text = fromUtf8(entry.text);
  switch (entry.kind) {
    case ControlKind::editBox: {
      auto* box = new QLineEdit(dialog);
      box->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return box;
    }
    case ControlKind::label: {
      auto* caption = new QLabel(text, dialog);
      caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return caption;
    }
    case ControlKind::pushButton: {
      auto* button = new QPushButton(text, dialog);
      button->setAutoDefault(false);  // no default button: Enter is handled by the dialog
      return button;
    }
    case ControlKind::groupBox:
      return new GroupFrame(text, dialog);
    case ControlKind::radioButton: {
      auto* button = new QRadioButton(text, dialog);
      // No tab stop; a click gives focus, and the arrow keys then move within the group.
      button->setFocusPolicy(Qt::ClickFocus);
      if (entry.firstOfGroup || group == nullptr)
        group = new QButtonGroup(dialog);
      group->addButton(button);
      return button;
    }
  }
  return nullptr;
}

// A box's text up to its first NUL: a pasted NUL cannot make the name the system opens differ
// from the one that was checked.
QString boxText(const QLineEdit* box) {
  return box->text().section(QChar(0), 0, 0);
}

std::string utf8(const QLineEdit* box) {
  return boxText(box).toStdString();
}

}  // namespace

QString applicationCaption() {
  return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

CConverterDlg::CConverterDlg(DatFileChooser chooser, QWidget* parent)
    // A top-level application window (listed on the taskbar), with a title, a system menu and a
    // close box, and no minimise or maximise box.
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      chooser_(std::move(chooser)),
      icon_(applicationIcon()) {
  setWindowTitle(fromUtf8(kDialogCaption));
  setFont(dialogFont());
  createControls();
  bindControls();
  initialiseControls();
}

QWidget* CConverterDlg::control(int id) const {
  return findChild<QWidget*>(controlName(id), Qt::FindDirectChildrenOnly);
}

void CConverterDlg::createControls() {
  const DialogUnits units = DialogUnits::of(fontMetrics());
  setFixedSize(units.toPixels(kDialogWidth, kDialogHeight));
  // Created in template order, which makes the focus chain and so the Tab order.
  QButtonGroup* group = nullptr;
  for (const ControlTemplate& entry : kDialogControls) {
    QWidget* widget = createControl(entry, this, group);
    widget->setGeometry(units.toPixels(entry.x, entry.y, entry.width, entry.height));
    if (entry.id != 0)
      widget->setObjectName(controlName(entry.id));
  }
  connect(qobject_cast<QPushButton*>(control(kBrowseButton)), &QPushButton::clicked, this,
          &CConverterDlg::browse);
  connect(qobject_cast<QPushButton*>(control(kConvertButton)), &QPushButton::clicked, this,
          &CConverterDlg::convert);
  connect(qobject_cast<QPushButton*>(control(kExitButton)), &QPushButton::clicked, this,
          &QDialog::accept);
}

void CConverterDlg::bindControls() {
  auto edit = [this](int id) { return qobject_cast<QLineEdit*>(control(id)); };
  auto radio = [this](int id) { return qobject_cast<QRadioButton*>(control(id)); };
  pathBox_ = edit(kPathBox);
  for (std::size_t i = 0; i < voiceButtons_.size(); ++i) {
    voiceButtons_[i] = radio(kFirstVoiceButton + static_cast<int>(i));
  }
  tempoBox_ = edit(kTempoBox);
  timeBaseBox_ = edit(kTimeBaseBox);
  startTimeBox_ = edit(kStartTimeBox);
  pitchSortOnButton_ = radio(kPitchSortOnButton);
  pitchSortOffButton_ = radio(kPitchSortOffButton);
  for (std::size_t i = 0; i < channelButtons_.size(); ++i) {
    channelButtons_[i] = radio(kFirstChannelButton + static_cast<int>(i));
  }
  for (std::size_t i = 0; i < deviceButtons_.size(); ++i) {
    deviceButtons_[i] = radio(kFirstDeviceButton + static_cast<int>(i));
  }
}

void CConverterDlg::initialiseControls() {
  setWindowIcon(icon_);
  // The tempo shows its whole part and ".0": 120.0.
  tempoBox_->setText(QString::number(static_cast<int>(kDefaultTempo)) + QStringLiteral(".0"));
  timeBaseBox_->setText(QString::number(kDefaultTimeBase));
  startTimeBox_->setText(QString::number(kDefaultStartTime));
  voiceButtons_[2]->setChecked(true);    // 6 voices
  pitchSortOnButton_->setChecked(true);  // pitch sort on
  channelButtons_[2]->setChecked(true);  // 6 channels
  deviceButtons_[0]->setChecked(true);   // MidiDevice 0
  pathBox_->setFocus();
}

DialogState CConverterDlg::controlState() const {
  DialogState state;
  for (std::size_t i = 0; i < voiceButtons_.size(); ++i) {
    state.voiceButtons[i] = voiceButtons_[i]->isChecked();
  }
  for (std::size_t i = 0; i < channelButtons_.size(); ++i) {
    state.channelButtons[i] = channelButtons_[i]->isChecked();
  }
  for (std::size_t i = 0; i < deviceButtons_.size(); ++i) {
    state.deviceButtons[i] = deviceButtons_[i]->isChecked();
  }
  state.pitchSortOn = pitchSortOnButton_->isChecked();
  state.tempoText = utf8(tempoBox_);
  state.timeBaseText = utf8(timeBaseBox_);
  state.startTimeText = utf8(startTimeBox_);
  // The path in the bytes the file system uses for names.
  state.pathText = QFile::encodeName(boxText(pathBox_)).toStdString();
  return state;
}

void CConverterDlg::browse() {
  if (const std::optional<QString> path = chooser_(this)) {
    pathBox_->setText(*path);
  }
}

void CConverterDlg::convert() {
  showOutcome(runConversion(workspace_, controlState()));
}

void CConverterDlg::showOutcome(const ConversionOutcome& outcome) {
  const auto icon =
      outcome.kind == OutcomeKind::refused ? QMessageBox::Warning : QMessageBox::NoIcon;
  QMessageBox box(icon, applicationCaption(), QString::fromStdString(outcome.message),
                  QMessageBox::Ok, this);
  box.exec();
}

void CConverterDlg::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (enter && modifiers == Qt::NoModifier) {
    // Enter clicks the push button that has the focus; from a box or a radio button it is the
    // dialog's OK and closes the dialog as Exit does.
    if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
      button->click();
    } else {
      accept();
    }
    return;
  }
  QDialog::keyPressEvent(event);  // Esc closes with the result Rejected
}

void CConverterDlg::paintEvent(QPaintEvent* event) {
  if (!isMinimized()) {
    QDialog::paintEvent(event);
    return;
  }
  // Where the window system paints a minimised window at all, it shows the icon centred.
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  const int side = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
  const QSize iconSize(side, side);
  painter.drawPixmap(minimisedIconOrigin(size(), iconSize), icon_.pixmap(iconSize));
}

}  // namespace tessaline::app
