#include "apps/dialog/dialog_units.h"

#include <QFontDatabase>
#include <QStringList>

namespace tessaline::app {
namespace {

// Units to pixels, rounded to the nearest pixel (halves up); units and base are never negative.
int scale(int units, int base, int unitsPerBase) {
  return (units * base + unitsPerBase / 2) / unitsPerBase;
}

}  // namespace

DialogUnits DialogUnits::of(const QFontMetrics& metrics) {
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(letters + 26) / 52, metrics.height()};
}

QSize DialogUnits::toPixels(int width, int height) const {
  return {scale(width, baseWidth_, 4), scale(height, baseHeight_, 8)};
}

QRect DialogUnits::toPixels(int x, int y, int width, int height) const {
  return {QPoint(scale(x, baseWidth_, 4), scale(y, baseHeight_, 8)), toPixels(width, height)};
}

QFont dialogFont() {
  // The proportional IPA face comes before the fixed-pitch one: it is closer to the named font.
  const QStringList preferred{QStringLiteral("MS UI Gothic"), QStringLiteral("IPAPGothic"),
                              QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans CJK JP")};
  const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
  QFont font;  // without any Japanese font: the default font with the system's fallbacks
  if (!japanese.isEmpty())
    font.setFamily(japanese.first());
  for (const QString& family : preferred) {
    if (japanese.contains(family)) {
      font.setFamily(family);
      break;
    }
  }
  font.setPointSize(9);
  return font;
}

}  // namespace tessaline::app
