# Script mode (cmake -P): writes OUTPUT, a C++ source defining the page's assets as byte arrays
# and findPageAsset, from the files named in FILES (separated by |), each with the Content-Type
# its extension gives.
string(REPLACE "|" ";" FILES "${FILES}")
set(body "")
set(table "")
set(index 0)
foreach(file IN LISTS FILES)
  get_filename_component(name ${file} NAME)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Lines of a readable length.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
  if(name MATCHES "\\.html$")
    set(type "text/html; charset=utf-8")
  elseif(name MATCHES "\\.js$")
    set(type "text/javascript; charset=utf-8")
  elseif(name MATCHES "\\.css$")
    set(type "text/css; charset=utf-8")
  else()
    message(FATAL_ERROR "no Content-Type for ${name}")
  endif()
  string(APPEND body "const unsigned char kAsset${index}[${size}] = {\n${bytes}\n};\n")
  string(APPEND table "    {\"${name}\", \"${type}\", {kAsset${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new "// Made by cmake/tessaline.embed.cmake from workbench/page/: do not edit.
#include \"workbench/page_assets.h\"

#include <array>

namespace tessaline::workbench {
namespace {

${body}
const std::array<PageAsset, ${index}> kAssets{{
${table}}};

}  // namespace

const PageAsset* findPageAsset(std::string_view name) {
  for (const PageAsset& asset : kAssets) {
    if (asset.name == name)
      return &asset;
  }
  return nullptr;
}

}  // namespace tessaline::workbench
")
# Only a changed source is rewritten, so that an unchanged page rebuilds nothing.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
