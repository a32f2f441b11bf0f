#!/usr/bin/env bash
# Installs what building, testing and running Tessaline needs on Debian 12 (run as root).
set -euo pipefail
packages=(
  g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev   # build and unit tests
  time                                                       # peak memory in tools/side_by_side.py
  qt6-base-dev qt6-translations-l10n fonts-ipafont-gothic    # the dialog
  xvfb xauth imagemagick x11-apps                            # dialog screenshots in a real X server
  python3-mido midicsv timidity fluidsynth sox               # independent readers and players
  clang-16 libclang-rt-16-dev                                # fuzzing
  libsndfile1-dev libkissfft-dev pkg-config                  # tessaline-analyse: decoding, FFT
  espeak-ng python3-numpy                                    # speech for the analyser's checks
  libfluidsynth-dev fluid-soundfont-gm                       # the preview and a user's SoundFont
  librsvg2-bin libxml2-utils                                 # drawing and checking the picture
  scdoc bash-completion                                      # manual pages, completion tests
  dpkg-dev lintian                                           # the Debian packages: shlibdeps, checks
  locales                                                    # a comma locale for the number tests
  g++-mingw-w64-x86-64-posix wine64 wine fonts-wine xdotool  # the Windows build, run under wine
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# A locale whose decimal point is a comma: the tempo box must read "120.5" the same under it.
if ! locale -a 2>/dev/null | grep -qi '^de_DE.utf-\?8$'; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 || true
fi
