#!/usr/bin/env bash
# Installs what Tessaline needs on Debian 12 (run as root).
#   tools/install-deps.sh         building and running the programs
#   tools/install-deps.sh --test  that, and everything the whole test suite uses
set -euo pipefail
run=(
  g++ cmake make pkg-config dpkg-dev                         # build, packages
  qt6-base-dev qt6-translations-l10n fonts-ipafont-gothic    # the dialog
  libsndfile1-dev libkissfft-dev                             # tessaline-analyse: decoding, FFT
  libfluidsynth-dev                                          # a user's SoundFont in the preview
  scdoc                                                      # manual pages
  midicsv                                                    # shows what the quick start wrote
  libcpp-httplib-dev nlohmann-json3-dev                      # tessaline-workbench: HTTP, JSON
)
test=(
  libgtest-dev libgmock-dev libbenchmark-dev                 # unit tests, benchmarks
  time                                                       # peak memory in tools/side_by_side.py
  xvfb xauth imagemagick x11-apps                            # dialog screenshots in a real X server
  python3-mido timidity fluidsynth sox                       # independent readers and players
  clang-16 libclang-rt-16-dev                                # fuzzing
  espeak-ng festival festvox-kallpc16k python3-numpy         # speech for the analyser's checks
  fluid-soundfont-gm                                         # sampled instruments for the checks
  librsvg2-bin libxml2-utils                                 # drawing and checking the picture
  bash-completion                                            # completion tests
  lintian desktop-file-utils curl                            # checks of the Debian packages
  locales                                                    # a comma locale for the number tests
  g++-mingw-w64-x86-64-posix wine64 wine fonts-wine xdotool  # the Windows build, run under wine
  chromium chromium-driver python3-selenium                  # the workbench in a real browser
)
case "${1:-}" in
  "") packages=("${run[@]}") ;;
  --test) packages=("${run[@]}" "${test[@]}") ;;
  *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if [[ "${1:-}" == --test ]]; then
  # A locale whose decimal point is a comma: the tempo box must read "120.5" the same under it.
  if ! locale -a 2>/dev/null | grep -qi '^de_DE.utf-\?8$'; then
    localedef -i de_DE -f UTF-8 de_DE.UTF-8 || true
  fi
fi
