#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QSize>

namespace tessaline::app {

// Dialog units of a font: horizontally a quarter of its average character width, vertically an
// eighth of its character height, so that a layout in dialog units follows the font's size.
class DialogUnits {
 public:
  // Base units in pixels: the average character width and the character height.
  DialogUnits(int baseWidth, int baseHeight) : baseWidth_(baseWidth), baseHeight_(baseHeight) {}
  // The average width is taken over the Latin letters, rounded, as the dialog templates expect.
  static DialogUnits of(const QFontMetrics& metrics);

  QSize toPixels(int width, int height) const;
  QRect toPixels(int x, int y, int width, int height) const;

  int baseWidth() const { return baseWidth_; }
  int baseHeight() const { return baseHeight_; }

 private:
  int baseWidth_;
  int baseHeight_;
};

// The dialog's font: "MS UI Gothic" at 9 points where it is installed, else another Japanese
// user-interface font that is present.
QFont dialogFont();

}  // namespace tessaline::app
