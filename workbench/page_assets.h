#pragma once

#include <span>
#include <string_view>

namespace tessaline::workbench {

// A file of the page (workbench/page/), built into the program so that it serves the page itself.
struct PageAsset {
  std::string_view name;  // "index.html", "workbench.js", "workbench.css"
  std::string_view type;  // its Content-Type
  std::span<const unsigned char> bytes;
};

// The asset of that name, or nullptr.
const PageAsset* findPageAsset(std::string_view name);

}  // namespace tessaline::workbench
