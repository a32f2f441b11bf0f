#pragma once

#include <QGroupBox>

namespace tessaline::app {

// A group box drawn as an etched frame that begins halfway down its title, the title breaking the
// top line: the controls placed inside it in dialog units then sit clear of the frame.
class GroupFrame : public QGroupBox {
  Q_OBJECT

 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tessaline::app
