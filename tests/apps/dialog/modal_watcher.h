#pragma once

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

namespace tessaline::testing {

// Calls handle with every modal window that opens while the watcher lives, once each. handle must
// close the window; the click or key that opened it returns once it has closed.
class ModalWatcher {
 public:
  explicit ModalWatcher(std::function<void(QWidget*)> handle);
  ModalWatcher(const ModalWatcher&) = delete;
  ModalWatcher& operator=(const ModalWatcher&) = delete;

 private:
  std::function<void(QWidget*)> handle_;
  QPointer<QWidget> last_;
  QTimer timer_;
};

// A message box as the user saw it.
struct SeenBox {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
  QWidget* owner = nullptr;
  bool modal = false;
};

// Records every message box that opens while it lives and closes it with its OK button.
class MessageBoxRecorder {
 public:
  MessageBoxRecorder();
  const QList<SeenBox>& boxes() const { return boxes_; }

 private:
  QList<SeenBox> boxes_;
  ModalWatcher watcher_;
};

}  // namespace tessaline::testing
