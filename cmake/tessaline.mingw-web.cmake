# The workbench's libraries for the Windows build (cpp-httplib, nlohmann-json): a static MinGW-w64
# build of cpp-httplib and nlohmann-json's headers, which tools/build-mingw-web-libs.sh makes from
# Debian's source packages and keeps in a cache outside the build folder. Sets
# tessaline_workbench_libraries: ON when they are there, and then lets pkg-config and
# find_package find them beside the analyser's.
set(TESSALINE_MINGW_WEB_PREFIX "/var/cache/tessaline/mingw-web" CACHE PATH
    "Where tools/build-mingw-web-libs.sh put the workbench's Windows libraries")
# The script writes nlohmann-json's package files last.
if(EXISTS "${TESSALINE_MINGW_WEB_PREFIX}/lib/pkgconfig/cpp-httplib.pc" AND
   EXISTS "${TESSALINE_MINGW_WEB_PREFIX}/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake")
  set(tessaline_workbench_libraries ON)
  file(REAL_PATH "${TESSALINE_MINGW_WEB_PREFIX}" tessaline_mingw_web_root)
  list(APPEND CMAKE_FIND_ROOT_PATH "${tessaline_mingw_web_root}")
  if("$ENV{PKG_CONFIG_LIBDIR}" STREQUAL "")
    set(ENV{PKG_CONFIG_LIBDIR} "${tessaline_mingw_web_root}/lib/pkgconfig")
  else()
    set(ENV{PKG_CONFIG_LIBDIR} "$ENV{PKG_CONFIG_LIBDIR}:${tessaline_mingw_web_root}/lib/pkgconfig")
  endif()
  set(ENV{PKG_CONFIG_PATH} "")
  set(PKG_CONFIG_ARGN --static)
else()
  set(tessaline_workbench_libraries OFF)
  message(STATUS "tessaline-workbench.exe is not built: its libraries are not in "
                 "${TESSALINE_MINGW_WEB_PREFIX} (make them with tools/build-mingw-web-libs.sh, "
                 "or name their folder with -DTESSALINE_MINGW_WEB_PREFIX=...)")
endif()
