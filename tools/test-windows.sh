#!/usr/bin/env bash
# The Windows stage: cross-builds tessaline-cli.exe, tessaline-analyse.exe (its libraries from
# tools/build-mingw-audio-libs.sh, cached), tessaline-workbench.exe (its libraries from
# tools/build-mingw-web-libs.sh, cached), Tessaline.exe and the unit tests with
# MinGW-w64 (warnings as errors), runs the unit tests and the end-to-end checks under wine,
# compares a matrix of outputs with the Linux build, drives the native dialog in an X server,
# and builds the ZIP package.
# Usage: tools/test-windows.sh [LINUX_BUILD]   (a Linux build folder holding apps/cli/tessaline-cli
#                                               and apps/analyse/tessaline-analyse;
#                                               default build-ci, as tools/test-all.sh makes)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}
linux_build=$(realpath "${1:-build-ci}")
build=build-win

# The dialog needs an X server, for the whole stage: a wine server started without one cannot
# show a window later.
if [[ -z ${DISPLAY:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$0" "$linux_build"
fi

export WINEDEBUG=-all LC_ALL=C.UTF-8 WINEPREFIX="$PWD/$build/wine-prefix"
# The analyser's libraries: built once per machine and version, then taken from the cache.
audio_libs=$(JOBS=$jobs tools/build-mingw-audio-libs.sh | tail -1)
# The workbench's HTTP and JSON libraries, the same way.
web_libs=$(tools/build-mingw-web-libs.sh | tail -1)
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSALINE_CI=ON -DTESSALINE_MINGW_AUDIO_PREFIX="$audio_libs" -DTESSALINE_ANALYSER=ON \
  -DTESSALINE_MINGW_WEB_PREFIX="$web_libs" -DTESSALINE_WORKBENCH=ON \
  -DTESSALINE_LINUX_CLI="$linux_build/apps/cli/tessaline-cli" \
  -DTESSALINE_LINUX_ANALYSE="$linux_build/apps/analyse/tessaline-analyse"
cmake --build "$build" -j"$jobs"

# The prefix is made and left to settle before anything of ours runs in it: wineboot returns
# while the prefix's services are still writing it, and a program started in a prefix that is
# not finished may fail or take a minute. No .NET or HTML engine is needed: a new prefix must not
# offer to download them.
mkdir -p "$WINEPREFIX"
if [[ ! -d $WINEPREFIX/drive_c ]]; then
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
fi
# One wine server for the whole stage keeps every start quick. The prefix's own services start
# here, with nothing of ours as their output: started by a test, they would hold its pipes open.
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k || true' EXIT
WINEDLLOVERRIDES="mscoree,mshtml=" wineboot </dev/null >/dev/null 2>&1
# The prefix must run a program of ours before the tests start; if it cannot, that is the fault
# to report, not the first test's.
ready=$build/wine-ready.txt
if ! wine "$build/apps/cli/tessaline-cli.exe" --version </dev/null >"$ready" 2>&1 ||
  ! grep -q '^tessaline-cli ' "$ready"; then
  echo "test-windows: the wine prefix does not run tessaline-cli.exe: $(cat "$ready")" >&2
  exit 1
fi
# Japanese in the dialog: the template's font, served by IPA P Gothic.
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS UI Gothic' /t REG_SZ /d IPAPGothic \
  /f </dev/null >/dev/null 2>&1

ctest --test-dir "$build" -j"$jobs" --output-on-failure

# The package, and what it must hold.
cmake --build "$build" --target package
/usr/bin/python3 - "$build"/tessaline-*-win64.zip <<'PY'
import fnmatch, sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
names = {n.split("/", 1)[1]: n for n in archive.namelist() if "/" in n}
wanted = ["Tessaline.exe", "tessaline-cli.exe", "tessaline-analyse.exe", "README.md", "LICENSE",
          "THIRD-PARTY.md", "vowel.dat",
          # libsndfile is linked statically: its source as built, and how to relink
          "source/libsndfile/libsndfile_*.orig.tar.*", "source/libsndfile/libsndfile_*.debian.tar.*",
          "source/libsndfile/libsndfile_*.dsc", "source/libsndfile/RELINKING.txt",
          # every licence of what the analyser links
          "licenses/libsndfile-LGPL-2.1.txt", "licenses/libsndfile-ALAC-Apache-2.0.txt",
          "licenses/libsndfile-GSM610.txt", "licenses/libsndfile-G72x.txt",
          "licenses/flac-BSD.txt", "licenses/libogg-BSD.txt", "licenses/libvorbis-BSD.txt",
          "licenses/opus-BSD.txt", "licenses/kissfft-BSD.txt",
          # the workbench, its shortcut and the notices of the libraries inside it
          "tessaline-workbench.exe", "Tessaline Workbench.lnk",
          "licenses/cpp-httplib-MIT.txt", "licenses/nlohmann-json-MIT.txt"]
missing = [w for w in wanted if not fnmatch.filter(names, w)]
assert not missing, (missing, sorted(names))
# The notices themselves are in THIRD-PARTY.md too.
notes = archive.read(names["THIRD-PARTY.md"]).decode()
for notice in ("Erik de Castro Lopo", "Apple Inc.", "Jutta Degener and Carsten Bormann",
               "Sun Microsystems", "Josh Coalson", "Copyright (c) 2002, Xiph.org Foundation",
               "Copyright (c) 2002-2020 Xiph.org Foundation", "Skype Limited",
               "Mark Borgerding", "Redistributions in binary form must reproduce",
               "Copyright (c) 2017 yhirose", "Copyright (c) 2013-2022 Niels Lohmann",
               "The above copyright notice and this permission notice shall be included"):
    assert notice in notes, notice
print(sys.argv[1], "holds", ", ".join(wanted), "and THIRD-PARTY.md the notices")
PY
