#include "apps/dialog/dat_file_chooser.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>

namespace tessaline::app {
namespace {

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt takes a filter's patterns from the parentheses that end it and, when it hides them, trims
// the spaces of the description. The type list of Qt's own dialog then gets the description as
// written; a native dialog shows what it makes of the filter.
void showDescriptionAsWritten(QFileDialog& dialog) {
  if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
    if (types->count() == 1)
      types->setItemText(0, fromUtf8(kDatFilterDescription));
  }
}

}  // namespace

std::optional<QString> chooseDatFile(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);  // the choice is not examined: Convert reports on it
  dialog.setDefaultSuffix(QStringLiteral("dat"));
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setNameFilter(fromUtf8(kDatFilterDescription) + QStringLiteral(" (") +
                       fromUtf8(kDatFilterPattern) + QStringLiteral(")"));
  showDescriptionAsWritten(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return std::nullopt;
  return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
}

}  // namespace tessaline::app
