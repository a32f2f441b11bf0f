#!/usr/bin/env bash
# Builds the Debian packages, checks their contents and lintian's verdict, installs them with
# apt-get, converts the example with the installed /usr/bin/tessaline-cli, removes them again and
# checks that nothing of them is left. Needs root (it installs into /usr).
#
# Usage: tools/test-package.sh [BUILD_FOLDER]
# BUILD_FOLDER is reused when given (tools/test-all.sh passes its own); by default a Release
# build without tests is made in build-package. The packages must come out the same whatever
# prefix the build folder was configured with, so they are made and checked twice: with the
# folder configured for /usr and for CMake's default /usr/local. The folder keeps its own prefix
# afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-2}

if [[ ${1:-} != --one ]]; then
  build=${1:-build-package}
  if [[ $# -eq 0 ]]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTESSALINE_TESTS=OFF
  fi
  original=$(sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")
  for prefix in /usr /usr/local; do
    cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
    cmake --build "$build" -j"$jobs"
    echo "test-package: $build configured with CMAKE_INSTALL_PREFIX=$prefix"
    bash "$0" --one "$build"
  done
  cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX="$original" >/dev/null
  exit 0
fi
build=$2

rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
architecture=$(dpkg --print-architecture)
main_deb=$root/$build/tessaline_${version}_${architecture}.deb
gui_deb=$root/$build/tessaline-gui_${version}_${architecture}.deb
debs=("$main_deb")
[[ -f $gui_deb ]] && debs+=("$gui_deb")
for deb in "${debs[@]}"; do
  [[ -f $deb ]] || { echo "missing package $deb"; exit 1; }
done
packages=()
for deb in "${debs[@]}"; do packages+=("$(dpkg-deb -f "$deb" Package)"); done

fail() { echo "test-package: $*" >&2; exit 1; }
contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }

# --- Contents: every program with its manual page; completion for the command-line programs;
# the documents; no Qt for the command-line package.
for deb in "${debs[@]}"; do
  files=$(contents "$deb")
  package=$(dpkg-deb -f "$deb" Package)
  for program in $(grep '^/usr/bin/.' <<<"$files" | xargs -n1 basename); do
    grep -qx "/usr/share/man/man1/$program.1.gz" <<<"$files" ||
      fail "$package has /usr/bin/$program without its manual page"
    if [[ $package == tessaline || -f completion/$program ]]; then
      grep -qx "/usr/share/bash-completion/completions/$program" <<<"$files" ||
        fail "$package has /usr/bin/$program without its bash completion"
    fi
  done
  for document in copyright changelog.gz; do
    grep -qx "/usr/share/doc/$package/$document" <<<"$files" || fail "$package lacks $document"
  done
done
main_files=$(contents "$main_deb")
for expected in /usr/bin/tessaline-cli /usr/share/doc/tessaline/README.md \
  /usr/share/doc/tessaline/LICENSE /usr/share/doc/tessaline/THIRD-PARTY.md; do
  grep -qx "$expected" <<<"$main_files" || fail "tessaline lacks $expected"
done
all_files=$(for deb in "${debs[@]}"; do contents "$deb"; done)
# The workbench is a desktop program: in tessaline-gui, with its menu entry and the icon it names.
if [[ -f $build/apps/workbench/tessaline-workbench ]]; then
  [[ -f $gui_deb ]] || fail "the build has tessaline-workbench but no tessaline-gui package"
  gui_files=$(contents "$gui_deb")
  for expected in /usr/bin/tessaline-workbench /usr/share/applications/tessaline-workbench.desktop \
    /usr/share/icons/hicolor/48x48/apps/tessaline.png; do
    grep -qx "$expected" <<<"$gui_files" || fail "tessaline-gui lacks $expected"
  done
  if grep -qx /usr/bin/tessaline-workbench <<<"$main_files"; then
    fail "the command-line package holds tessaline-workbench"
  fi
fi
for built in "$build"/man/*.1.gz; do
  page=/usr/share/man/man1/$(basename "$built")
  grep -qx "$page" <<<"$all_files" || fail "no package holds $page"
done
if grep -qi qt <<<"$(dpkg-deb -f "$main_deb" Depends)"; then
  fail "the command-line package depends on Qt: $(dpkg-deb -f "$main_deb" Depends)"
fi
# The preview opens FluidSynth only for a SoundFont: the package recommends it instead.
if grep -qi fluidsynth <<<"$(dpkg-deb -f "$main_deb" Depends)"; then
  fail "the command-line package depends on FluidSynth: $(dpkg-deb -f "$main_deb" Depends)"
fi
if grep -q /usr/share/tessaline/tessaline-sine.sf2 <<<"$main_files" &&
  ! grep -q libfluidsynth <<<"$(dpkg-deb -f "$main_deb" Recommends)"; then
  fail "the command-line package renders but does not recommend libfluidsynth"
fi
for deb in "${debs[@]}"; do
  echo "$(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version): $(dpkg-deb -f "$deb" Depends)" \
    "; recommends: $(dpkg-deb -f "$deb" Recommends)"
done

# --- lintian: no error, no warning (overrides travel inside the packages).
lintian --fail-on error,warning --tag-display-limit 0 "${debs[@]}"

# --- Install, use, remove.
for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    fail "$package is installed already; remove it first (this test removes what it installs)"
  fi
done
installed_list() {
  dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" {print $2}' | sort
}
installed_list >"$build/packages-before.txt"
work=$(mktemp -d)
cleanup() {
  # Whatever happened, take out what this test put in.
  apt-get remove --purge -y -q "${packages[@]}" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${debs[@]}"

# Every installed program names the package version.
for program in $(grep '^/usr/bin/.' <<<"$all_files" | xargs -n1 basename); do
  [[ $("/usr/bin/$program" --version) == "$program $version" ]] ||
    fail "installed $program --version: $("/usr/bin/$program" --version)"
done
# Every menu entry installed is valid and names a program and an icon that are installed.
for entry in $(grep '^/usr/share/applications/.*\.desktop$' <<<"$all_files"); do
  desktop-file-validate "$entry" || fail "$entry is not a valid desktop entry"
  program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [[ -x /usr/bin/$program ]] || fail "$entry starts $program, which is not installed"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [[ -f /usr/share/icons/hicolor/48x48/apps/$icon.png ]] || fail "$entry names a missing icon $icon"
done
# The installed workbench serves its page on the loopback interface and ends when asked to,
# taking its temporary folder with it. Asked with SIGTERM: a script's background job starts with
# SIGINT ignored, and the program leaves a signal ignored that it was started ignoring.
if [[ -x /usr/bin/tessaline-workbench ]]; then
  mkdir "$work/tmp"
  TMPDIR=$work/tmp /usr/bin/tessaline-workbench --no-browser examples/vowel.dat >"$work/address" &
  workbench=$!
  for _ in $(seq 100); do [[ -s $work/address ]] && break; sleep 0.1; done
  address=$(head -1 "$work/address")
  [[ $address =~ ^http://127\.0\.0\.1:[0-9]+/\?t=[0-9a-f]{64}$ ]] ||
    fail "the installed tessaline-workbench printed '$address'"
  [[ $(curl -s -o /dev/null -w '%{http_code}' "$address") == 303 ]] ||
    fail "the installed tessaline-workbench does not answer its own address"
  kill -TERM "$workbench"
  status=0
  wait "$workbench" || status=$?
  ((status == 0)) || fail "the installed tessaline-workbench ended on SIGTERM with status $status"
  [[ -z $(ls -A "$work/tmp") ]] || fail "tessaline-workbench left its temporary folder behind"
fi
cp examples/vowel.dat "$work/"
(cd "$work" && /usr/bin/tessaline-cli vowel.dat)
[[ $(head -c 4 "$work/vowel.mid") == MThd ]] || fail "the installed converter wrote no MIDI file"
cp examples/vowel.dat "$work/built.dat"
"$build/apps/cli/tessaline-cli" "$work/built.dat" >/dev/null
cmp "$work/vowel.mid" "$work/built.mid" ||
  fail "the installed converter writes other bytes than the build tree's"
[[ $(man -w tessaline-cli) == /usr/share/man/man1/tessaline-cli.1.gz ]] ||
  fail "man does not find tessaline-cli"
bash -c 'source /usr/share/bash-completion/bash_completion &&
  __load_completion tessaline-cli && complete -p tessaline-cli' >/dev/null ||
  fail "bash-completion does not load the completion of tessaline-cli"
# The rest of the chain where the build has it: a recording analysed, converted and rendered with
# the SoundFont installed beside the programs.
if grep -qx /usr/bin/tessaline-analyse <<<"$all_files"; then
  sox -n -r 44100 -c 1 -b 16 "$work/tone.wav" synth 1 sine 220 vol 0.5
  /usr/bin/tessaline-analyse "$work/tone.wav" >/dev/null
  /usr/bin/tessaline-cli "$work/tone.dat" >/dev/null
  [[ $(head -c 4 "$work/tone.mid") == MThd ]] || fail "no MIDI file from the installed chain"
fi
(cd "$work" && /usr/bin/tessaline-cli --render vowel.dat >/dev/null)
[[ $(head -c 4 "$work/vowel.preview.wav") == RIFF ]] ||
  fail "the installed tessaline-cli rendered no WAV file"
if grep -q '^/usr/share/tessaline/.*\.sf2$' <<<"$all_files"; then
  (cd "$work" && /usr/bin/tessaline-cli --render=fluid.wav \
    --soundfont /usr/share/tessaline/tessaline-sine.sf2 vowel.dat >/dev/null)
  [[ $(head -c 4 "$work/fluid.wav") == RIFF ]] ||
    fail "the installed tessaline-cli rendered no WAV file through FluidSynth with its SoundFont"
fi

installed_files=$(for package in "${packages[@]}"; do dpkg -L "$package"; done | sort -u)
DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -q "${packages[@]}"

# Nothing of the packages is left: no status, no file, no folder of their own, no dependency that
# the install pulled in.
for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -qv "not-installed"; then
    fail "$package is still known to dpkg: $(dpkg-query -W -f='${Status}' "$package")"
  fi
done
left=()
while read -r path; do
  [[ -z $path || -d $path ]] && continue
  [[ -e $path || -L $path ]] && left+=("$path")
done <<<"$installed_files"
for folder in /usr/share/doc/tessaline /usr/share/doc/tessaline-gui /usr/share/tessaline; do
  [[ -e $folder ]] && left+=("$folder")
done
((${#left[@]} == 0)) || fail "left behind after removal: ${left[*]}"
# Libraries that apt pulled in for the packages (none where the build dependencies are there).
pulled_in=$(comm -13 "$build/packages-before.txt" <(installed_list))
if [[ -n $pulled_in ]]; then
  echo "removing what the install pulled in: $pulled_in"
  DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -q $pulled_in
fi
if ! diff -u "$build/packages-before.txt" <(installed_list); then
  fail "the installed package set differs after removal"
fi
echo "test-package: ${packages[*]} $version built, lintian clean, installed, used and removed"
