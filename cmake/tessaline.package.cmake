# Installable packages, made by CPack (`cmake --build build --target package`), one generator per
# system, named with the project version and nothing else. Linux: two Debian packages,
# `tessaline` (the command-line programs, their manual pages and completion) and `tessaline-gui`
# (the dialog), so that a server installs the command line without Qt.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME tessaline)
set(CPACK_PACKAGE_VENDOR "The Tessaline developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(TESSALINE_PACKAGE_MAINTAINER "The Tessaline developers <tessaline@example.org>"
    CACHE STRING "The Maintainer of the packages: whoever distributes them sets their own")

# The documents every package carries: README, licence and third-party note, and the copyright
# and changelog files Debian expects of each package.
function(tessaline_package_documents package component)
  set(folder ${CMAKE_INSTALL_DATADIR}/doc/${package})
  install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright DESTINATION ${folder}
          COMPONENT ${component})
  install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${folder}
          COMPONENT ${component})
  if(package STREQUAL "tessaline")
    install(FILES README.md LICENSE THIRD-PARTY.md DESTINATION ${folder} COMPONENT ${component})
  endif()
endfunction()

if(WIN32)
  # Windows: tessaline-<version>-win64.zip with the programs, the README, the licence and the
  # example DAT file, all in one folder.
  install(FILES README.md LICENSE THIRD-PARTY.md examples/vowel.dat DESTINATION .)
  if(TARGET tessaline-analyse)
    # The analyser links libsndfile (LGPL) statically: its source and how to relink the program
    # with a changed one go with it, and the licences of every library linked in.
    install(DIRECTORY ${tessaline_mingw_audio_root}/share/licenses/ DESTINATION licenses)
    install(DIRECTORY ${tessaline_mingw_audio_root}/share/source/ DESTINATION source/libsndfile)
    install(FILES packaging/RELINKING.txt DESTINATION source/libsndfile)
  endif()
  if(TARGET tessaline-workbench)
    # The workbench links cpp-httplib statically and compiles nlohmann-json in: their MIT notices.
    install(DIRECTORY ${tessaline_mingw_web_root}/share/licenses/ DESTINATION licenses)
    # A shortcut that starts it from the unpacked folder, wherever that is: it holds only the
    # path relative to itself.
    set(TESSALINE_WORKBENCH_SHORTCUT "${PROJECT_BINARY_DIR}/packaging/Tessaline Workbench.lnk")
    add_custom_command(OUTPUT ${TESSALINE_WORKBENCH_SHORTCUT}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
      COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tools/make_windows_shortcut.py
              ${TESSALINE_WORKBENCH_SHORTCUT} tessaline-workbench.exe "Tessaline Workbench"
      DEPENDS ${PROJECT_SOURCE_DIR}/tools/make_windows_shortcut.py
      COMMENT "Windows shortcut to tessaline-workbench.exe" VERBATIM)
    add_custom_target(workbench_shortcut ALL DEPENDS ${TESSALINE_WORKBENCH_SHORTCUT})
    install(FILES ${TESSALINE_WORKBENCH_SHORTCUT} DESTINATION .)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tessaline-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_STRIP_FILES OFF)  # the programs are linked stripped already
else()
  # The copyright file in Debian's machine-readable form, from LICENSE.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${license}")
  set(TESSALINE_COPYRIGHT ${CMAKE_MATCH_1})
  # The licence text after its title and copyright line, indented, with "." for empty lines.
  string(REGEX REPLACE "^[^\n]*\n\nCopyright[^\n]*\n\n" "" license_text "${license}")
  string(STRIP "${license_text}" license_text)
  string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
  string(REGEX REPLACE "\n" "\n " license_text " ${license_text}")
  set(TESSALINE_LICENSE_TEXT "${license_text}")
  configure_file(packaging/copyright.in packaging/copyright @ONLY)

  # The changelog, dated by SOURCE_DATE_EPOCH when it is set, compressed as Debian wants it.
  string(TIMESTAMP TESSALINE_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(packaging/changelog.in packaging/changelog @ONLY)
  execute_process(
    COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/packaging/changelog
    OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    RESULT_VARIABLE gzip_status)
  if(NOT gzip_status EQUAL 0)
    message(FATAL_ERROR "gzip failed on the changelog: ${gzip_status}")
  endif()

  tessaline_package_documents(tessaline tessaline)
  set(CPACK_COMPONENTS_ALL tessaline)
  if(TARGET Tessaline OR TARGET tessaline-workbench)
    tessaline_package_documents(tessaline-gui gui)
    list(APPEND CPACK_COMPONENTS_ALL gui)
  endif()
  if(TARGET tessaline-workbench)
    # The workbench's menu entry, with the dialog's icon (installed here when there is no dialog).
    install(FILES apps/workbench/tessaline-workbench.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT gui)
    if(NOT TARGET Tessaline)
      foreach(size 16 32 48)
        install(FILES apps/dialog/icons/tessaline-${size}.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
                RENAME tessaline.png COMPONENT gui)
      endforeach()
    endif()
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_STRIP_FILES ON)  # no debug sections in the packages
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tessaline_<version>_<architecture>.deb
  # A Debian package lives under /usr whatever prefix this build folder installs to by hand; the
  # programs find their data files from where they run.
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TESSALINE_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SOURCE tessaline)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Dependencies are read from the shared libraries the programs link (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
  # Directories the packages create are readable by everyone, whatever the builder's umask.
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

  # The first line of each description is the package's synopsis (no shared summary is set, so
  # CPack prepends none).
  set(CPACK_DEBIAN_TESSALINE_PACKAGE_NAME tessaline)
  set(CPACK_DEBIAN_TESSALINE_DESCRIPTION
      "converts DAT analysis files to Standard MIDI Files
tessaline-cli turns a DAT analysis file, which lists eight partials of a
sound as amplitude and frequency every 1/60 s, into a Standard MIDI File
that re-synthesises the partials on a GS sound module: every partial
becomes held notes whose pitch follows with pitch bend and whose loudness
follows with Expression.")
  # The preview opens FluidSynth only when it renders, so dpkg-shlibdeps cannot see it. Its
  # dependency is read from the package that holds the library, as dpkg-shlibdeps would: a
  # recommendation, so that a server may install the converter without the audio stack.
  if(TESSALINE_FLUIDSYNTH_SONAME)
    get_filename_component(fluidsynth_folder ${TESSALINE_FLUIDSYNTH_LIBRARY} DIRECTORY)
    execute_process(COMMAND dpkg-query -S ${fluidsynth_folder}/${TESSALINE_FLUIDSYNTH_SONAME}
                    OUTPUT_VARIABLE fluidsynth_owner RESULT_VARIABLE query_status ERROR_QUIET)
    string(REGEX MATCH "^[^:]+" fluidsynth_package "${fluidsynth_owner}")
    if(query_status EQUAL 0 AND fluidsynth_package)
      execute_process(COMMAND dpkg-query --control-show ${fluidsynth_package} shlibs
                      OUTPUT_VARIABLE fluidsynth_shlibs ERROR_QUIET)
      # "libfluidsynth 3 libfluidsynth3 (>= 2.3.1)": the dependency after name and version.
      string(REGEX MATCH "^[^ ]+ [^ ]+ ([^\n]+)" shlibs_line "${fluidsynth_shlibs}")
      set(recommends "${CMAKE_MATCH_1}")
      if(NOT recommends)
        set(recommends ${fluidsynth_package})
      endif()
      set(CPACK_DEBIAN_TESSALINE_PACKAGE_RECOMMENDS "${recommends}")
    else()
      message(WARNING "no Debian package holds ${TESSALINE_FLUIDSYNTH_SONAME}: "
                      "the package will not recommend it")
    endif()
  endif()

  set(CPACK_DEBIAN_GUI_PACKAGE_NAME tessaline-gui)
  set(CPACK_DEBIAN_GUI_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_GUI_DESCRIPTION
      "dialog and workbench that convert recordings to Standard MIDI Files
Tessaline is a Qt dialog with the settings of tessaline-cli: it picks a
DAT analysis file (eight partials of a sound every 1/60 s) and writes a
Standard MIDI File beside it that re-synthesises the partials on a GS
sound module.
.
tessaline-workbench serves a page to the user's own web browser, on the
loopback interface only: drop a recording or a DAT file on it, see the
partials and notes, hear the preview against the original, try the
converter's and the analyser's settings and save the MIDI file.")
endif()

include(CPack)
