/*
 * Polls for the active modal window from a timer, which keeps firing in the nested event loop of
 * the dialog being waited for, so a handler can answer it there; the message box recorder is one
 * such handler.
 */
#include "tests/apps/dialog/modal_watcher.h"

#include <QAbstractButton>
#include <QApplication>

namespace tessaline::testing {

ModalWatcher::ModalWatcher(std::function<void(QWidget*)> handle) : handle_(std::move(handle)) {
  timer_.setInterval(10);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    QWidget* modal = QApplication::activeModalWidget();
    // last_ goes null when its window is destroyed, so a later window at the same address still
    // counts as new.
    if (modal == nullptr || modal == last_)
      return;
    // Set before the handler runs, because a handler that processes events can let the timer fire
    // again for the same window.
    last_ = modal;
    handle_(modal);
  });
  timer_.start();
}

MessageBoxRecorder::MessageBoxRecorder()
    : watcher_([this](QWidget* window) {
        auto* box = qobject_cast<QMessageBox*>(window);
        if (box == nullptr)
          return;
        SeenBox seen{box->windowTitle(),  box->text(),   box->icon(), {},
                     box->parentWidget(), box->isModal()};
        for (QAbstractButton* button : box->buttons())
          seen.buttons << button->text();
        boxes_ << seen;
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
          ok->click();
        } else {
          // A box without an OK button still has to close, or its caller would keep waiting.
          box->done(0);
        }
      }) {}

}  // namespace tessaline::testing
