#!/usr/bin/env bash
# Cross-builds the analyser's libraries for 64-bit Windows (MinGW-w64, POSIX threads) as static
# libraries, from Debian's own source packages of the versions this machine's Linux build uses:
# libsndfile with FLAC, Ogg, Vorbis and Opus, and KissFFT. The same sources built the same way
# decode every recording to the same samples on both systems, so the DAT files match byte for
# byte.
#
# The result is cached outside any build folder, under a name made from the versions and this
# script, so a second run on the same machine builds nothing:
#   $TESSALINE_MINGW_AUDIO_CACHE/mingw-audio-<hash>     the prefix (lib, include, lib/pkgconfig,
#                                                       share/source: libsndfile's source)
#   $TESSALINE_MINGW_AUDIO_CACHE/mingw-audio            a link to the newest prefix, where the
#                                                       Windows build looks by default
# (default cache: /var/cache/tessaline). The first run adds a deb-src line for bookworm under
# /etc/apt/sources.list.d/ if none is there and updates the package lists: it needs root.
# Usage: tools/build-mingw-audio-libs.sh        prints the prefix on its last line
set -euo pipefail
script=$(realpath "$0")
cache=${TESSALINE_MINGW_AUDIO_CACHE:-/var/cache/tessaline}
jobs=${JOBS:-2}
host=x86_64-w64-mingw32

# Source package and the binary package of the Linux build whose version it must match.
sources=(libsndfile:libsndfile1 flac:libflac12 libogg:libogg0 libvorbis:libvorbis0a
  opus:libopus0 kissfft:libkissfft-float131)

versionOf() {  # the installed version of a binary package, else the one apt would install
  dpkg-query -W -f='${Version}' "$1" 2>/dev/null ||
    apt-cache policy "$1" | awk '/Candidate:/ { print $2 }'
}

declare -A version
for pair in "${sources[@]}"; do
  version[${pair%%:*}]=$(versionOf "${pair#*:}")
  if [[ -z ${version[${pair%%:*}]} || ${version[${pair%%:*}]} == "(none)" ]]; then
    echo "build-mingw-audio-libs: no version of ${pair#*:} is known to apt" >&2
    exit 1
  fi
done
hash=$( (for pair in "${sources[@]}"; do echo "${pair%%:*}=${version[${pair%%:*}]}"; done
  cat "$script") | sha256sum | cut -c1-16)
prefix=$cache/mingw-audio-$hash
if [[ -f $prefix/.complete ]]; then
  ln -sfn "mingw-audio-$hash" "$cache/mingw-audio"
  echo "build-mingw-audio-libs: cached in $prefix" >&2
  echo "$prefix"
  exit 0
fi

for tool in $host-gcc-posix $host-g++-posix $host-ar $host-ranlib cmake make dpkg-source; do
  if ! command -v "$tool" >/dev/null; then
    echo "build-mingw-audio-libs: $tool is missing (tools/install-deps.sh --test)" >&2
    exit 1
  fi
done

# Source packages need a deb-src line; Debian's images ship only binary ones.
if ! grep -rqs '^\(deb-src\|Types:.*deb-src\)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  cat >/etc/apt/sources.list.d/tessaline-deb-src.sources <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  apt-get update -qq
fi

mkdir -p "$cache"
work=$(mktemp -d "$cache/work.XXXXXX")
# Built in place (the .pc files name their prefix); a run that stops half way leaves nothing.
stage=$prefix
rm -rf "$stage"
mkdir -p "$stage"
trap 'rm -rf "$work"; [[ -f $stage/.complete ]] || rm -rf "$stage"' EXIT
cd "$work"
# One package a command: one missing source would abort them all.
for pair in "${sources[@]}"; do
  name=${pair%%:*}
  apt-get source -qq "$name=${version[$name]}" >/dev/null 2>"$name.log" || {
    cat "$name.log" >&2
    echo "build-mingw-audio-libs: apt-get source $name=${version[$name]} failed" >&2
    exit 1
  }
done
started=$SECONDS

export PKG_CONFIG_LIBDIR=$stage/lib/pkgconfig PKG_CONFIG_PATH=
cmakeBuild() {  # SOURCE_DIR [CMAKE OPTION]...
  local dir=$1
  shift
  cmake -S "$dir" -B "$dir/build-win" -G "Unix Makefiles" -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_SYSTEM_PROCESSOR=x86_64 -DCMAKE_C_COMPILER=$host-gcc-posix \
    -DCMAKE_CXX_COMPILER=$host-g++-posix -DCMAKE_RC_COMPILER=$host-windres \
    -DCMAKE_FIND_ROOT_PATH="$stage;/usr/$host" -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
    -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
    -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY -DCMAKE_PREFIX_PATH="$stage" \
    -DCMAKE_INSTALL_PREFIX="$stage" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_INCLUDEDIR=include \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >"$dir.log" 2>&1 ||
    { tail -30 "$dir.log" >&2; return 1; }
  cmake --build "$dir/build-win" -j"$jobs" --target install >>"$dir.log" 2>&1 ||
    { tail -30 "$dir.log" >&2; return 1; }
}
configureBuild() {  # SOURCE_DIR [CONFIGURE ARGUMENT]...
  local dir=$1
  shift
  (cd "$dir" && ./configure --host=$host --prefix="$stage" --enable-static --disable-shared \
    "$@" && make -j"$jobs" && make install) >"$dir.log" 2>&1 || { tail -30 "$dir.log" >&2; return 1; }
}
dirOf() { find . -maxdepth 1 -type d -name "$1-*" | head -1; }

cmakeBuild "$(dirOf libogg)" -DINSTALL_DOCS=OFF
# Vorbis with the flags of Debian's Linux build, whose decodes the Windows build must match bit
# for bit (other flags round differently in the last bit): its configure's own for x86 Linux
# (-O3 -ffast-math -mno-ieee-fp -fsigned-char; its branch for other systems has no -ffast-math),
# then Debian's -O2, which overrides the -O3.
configureBuild "$(dirOf libvorbis)" CC=$host-gcc-posix \
  CFLAGS="-ffast-math -mno-ieee-fp -D_REENTRANT -O2" \
  --disable-docs --disable-examples --disable-oggtest --with-ogg="$stage"
# Opus' CMake build is broken in its release tarball; MinGW has no __memcpy_chk to fortify with.
configureBuild "$(dirOf opus)" CC=$host-gcc-posix CFLAGS="-O2 -D_FORTIFY_SOURCE=0" \
  --disable-doc --disable-extra-programs
# No stack protector: it needs MinGW's libssp, which nothing else of the program links.
cmakeBuild "$(dirOf flac)" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF \
  -DBUILD_CXXLIBS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON -DWITH_STACK_PROTECTOR=OFF
# FLAC__NO_DLL: the FLAC headers would otherwise declare its functions as imported from a DLL.
cmakeBuild "$(dirOf libsndfile)" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_CPACK=OFF \
  -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF -DINSTALL_PKGCONFIG_MODULE=ON \
  -DINSTALL_MANPAGES=OFF -DCMAKE_C_FLAGS="-DFLAC__NO_DLL"
cmakeBuild "$(dirOf kissfft)" -DKISSFFT_DATATYPE=float -DKISSFFT_STATIC=ON -DKISSFFT_TEST=OFF \
  -DKISSFFT_TOOLS=OFF -DKISSFFT_PKGCONFIG=ON

# libsndfile is LGPL: its source, as built (Debian's patches included), ships with the programs,
# and so do the licences of everything linked in.
mkdir -p "$stage/share/source" "$stage/share/licenses"
cp libsndfile_*.orig.tar.* libsndfile_*.debian.tar.* libsndfile_*.dsc "$stage/share/source/"
sndfile=$(dirOf libsndfile)
licence() { cp "$1" "$stage/share/licenses/$2"; }
licence "$sndfile/COPYING" libsndfile-LGPL-2.1.txt
licence "$sndfile/src/ALAC/LICENSE" libsndfile-ALAC-Apache-2.0.txt
licence "$sndfile/src/GSM610/COPYRIGHT" libsndfile-GSM610.txt
licence "$sndfile/src/G72x/README.original" libsndfile-G72x.txt
licence "$(dirOf flac)/COPYING.Xiph" flac-BSD.txt
licence "$(dirOf libogg)/COPYING" libogg-BSD.txt
licence "$(dirOf libvorbis)/COPYING" libvorbis-BSD.txt
licence "$(dirOf opus)/COPYING" opus-BSD.txt
cat "$(dirOf kissfft)/COPYING" "$(dirOf kissfft)/LICENSES/BSD-3-Clause" >"$stage/share/licenses/kissfft-BSD.txt"
for pair in "${sources[@]}"; do echo "${pair%%:*} ${version[${pair%%:*}]}"; done >"$stage/versions.txt"
touch "$stage/.complete"
ln -sfn "mingw-audio-$hash" "$cache/mingw-audio"
echo "build-mingw-audio-libs: built in $((SECONDS - started)) s into $prefix" >&2
echo "$prefix"
