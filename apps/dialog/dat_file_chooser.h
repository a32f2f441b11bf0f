#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string_view>

namespace tessaline::app {

// The file type the Open dialog offers: its description as the user reads it, and its pattern.
inline constexpr std::string_view kDatFilterDescription = "DAT File  （ *.dat ）";
inline constexpr std::string_view kDatFilterPattern = "*.dat";

// Asks the user for a DAT file: its full path, or nothing when the user cancels.
using DatFileChooser = std::function<std::optional<QString>(QWidget* parent)>;

// The platform's Open File dialog, modal to parent, offering DAT files.
std::optional<QString> chooseDatFile(QWidget* parent);

}  // namespace tessaline::app
