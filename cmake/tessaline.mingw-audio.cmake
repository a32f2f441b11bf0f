# The analyser's libraries for the Windows build (libsndfile with its codecs, KissFFT): static
# MinGW-w64 builds that tools/build-mingw-audio-libs.sh makes from Debian's source packages and
# keeps in a cache outside the build folder. Sets tessaline_analyser_default: ON when they are
# there, and makes pkg-config find them (and only them) when they are.
set(TESSALINE_MINGW_AUDIO_PREFIX "/var/cache/tessaline/mingw-audio" CACHE PATH
    "Where tools/build-mingw-audio-libs.sh put the analyser's Windows libraries")
# The script builds KissFFT last.
if(EXISTS "${TESSALINE_MINGW_AUDIO_PREFIX}/lib/pkgconfig/sndfile.pc" AND
   EXISTS "${TESSALINE_MINGW_AUDIO_PREFIX}/lib/pkgconfig/kissfft-float.pc")
  set(tessaline_analyser_default ON)
  file(REAL_PATH "${TESSALINE_MINGW_AUDIO_PREFIX}" tessaline_mingw_audio_root)
  list(APPEND CMAKE_FIND_ROOT_PATH "${tessaline_mingw_audio_root}")
  # Static libraries: each needs the libraries its own ones use (FLAC and Vorbis under
  # libsndfile), which pkg-config lists only when asked for a static link.
  set(ENV{PKG_CONFIG_LIBDIR} "${tessaline_mingw_audio_root}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(PKG_CONFIG_ARGN --static)
else()
  set(tessaline_analyser_default OFF)
  message(STATUS "tessaline-analyse.exe is not built: its libraries are not in "
                 "${TESSALINE_MINGW_AUDIO_PREFIX} (make them with tools/build-mingw-audio-libs.sh, "
                 "or name their folder with -DTESSALINE_MINGW_AUDIO_PREFIX=...)")
endif()
