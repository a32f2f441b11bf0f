/*
 * Builds one icon from three embedded PNG files, each path carrying its pixel size.
 */
#include "apps/dialog/app_icon.h"

namespace tessaline::app {

QIcon applicationIcon() {
  QIcon icon;
  for (const int size : {16, 32, 48}) {
    icon.addFile(QStringLiteral(":/tessaline/icons/tessaline-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace tessaline::app
