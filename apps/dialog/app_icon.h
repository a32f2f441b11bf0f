#pragma once

#include <QIcon>
#include <QPoint>
#include <QSize>

namespace tessaline::app {

// The application icon, in 16, 32 and 48 pixels.
QIcon applicationIcon();

// Where a minimised window draws its icon: centred in the client area, rounding up.
inline QPoint minimisedIconOrigin(QSize client, QSize icon) {
  return {(client.width() - icon.width() + 1) / 2, (client.height() - icon.height() + 1) / 2};
}

}  // namespace tessaline::app
