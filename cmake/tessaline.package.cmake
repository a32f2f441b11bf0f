# The Windows package: tessaline-<version>-win64.zip with both programs, the README, the licence
# and the example DAT file, all in one folder.
install(FILES README.md LICENSE THIRD-PARTY.md examples/vowel.dat DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tessaline)
set(CPACK_PACKAGE_FILE_NAME tessaline-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES OFF)  # the programs are linked stripped already
include(CPack)
