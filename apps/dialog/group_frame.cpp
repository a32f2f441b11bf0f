/*
 * Paints a titled group box by hand: an etched frame with the title's rectangle clipped out, then
 * the title in that gap.
 */
#include "apps/dialog/group_frame.h"

#include <qdrawutil.h>

#include <QPainter>

namespace tessaline::app {

void GroupFrame::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QFontMetrics metrics = fontMetrics();
  const int gap = 2;
  const QRect titleRect(metrics.height() / 2, 0, metrics.horizontalAdvance(title()) + 2 * gap,
                        metrics.height());

  // An etched line, broken where the title is.
  painter.save();
  painter.setClipRegion(QRegion(rect()).subtracted(titleRect));
  qDrawShadeRect(&painter, rect().adjusted(0, metrics.height() / 2, 0, 0), palette(), true, 1);
  // Lifts the clip, which would otherwise cut away the title drawn next.
  painter.restore();

  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(titleRect, Qt::AlignCenter, title());
}

}  // namespace tessaline::app
