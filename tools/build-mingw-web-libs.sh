#!/usr/bin/env bash
# Cross-builds the workbench's libraries for 64-bit Windows (MinGW-w64, POSIX threads) from
# Debian's own source packages of the versions this machine's Linux build uses: cpp-httplib as a
# static library, split into its declarations and its implementation as Debian's build splits it
# (so the Windows build includes the very httplib.h the Linux build does), and nlohmann-json's
# headers with their CMake package files.
#
# The result is cached outside any build folder, under a name made from the versions and this
# script, so a second run on the same machine builds nothing:
#   $TESSALINE_MINGW_AUDIO_CACHE/mingw-web-<hash>     the prefix (include, lib, lib/pkgconfig,
#                                                     share/cmake, share/licenses)
#   $TESSALINE_MINGW_AUDIO_CACHE/mingw-web            a link to the newest prefix, where the
#                                                     Windows build looks by default
# (default cache: /var/cache/tessaline, shared with tools/build-mingw-audio-libs.sh, which also
# adds the deb-src line that apt-get source needs; this script adds it too when it is missing).
# Usage: tools/build-mingw-web-libs.sh        prints the prefix on its last line
set -euo pipefail
script=$(realpath "$0")
cache=${TESSALINE_MINGW_AUDIO_CACHE:-/var/cache/tessaline}
host=x86_64-w64-mingw32

# Source package and the binary package of the Linux build whose version it must match.
sources=(cpp-httplib:libcpp-httplib-dev nlohmann-json3:nlohmann-json3-dev)

versionOf() {  # the installed version of a binary package, else the one apt would install
  dpkg-query -W -f='${Version}' "$1" 2>/dev/null ||
    apt-cache policy "$1" | awk '/Candidate:/ { print $2 }'
}

declare -A version
for pair in "${sources[@]}"; do
  version[${pair%%:*}]=$(versionOf "${pair#*:}")
  if [[ -z ${version[${pair%%:*}]} || ${version[${pair%%:*}]} == "(none)" ]]; then
    echo "build-mingw-web-libs: no version of ${pair#*:} is known to apt" >&2
    exit 1
  fi
done
hash=$( (for pair in "${sources[@]}"; do echo "${pair%%:*}=${version[${pair%%:*}]}"; done
  cat "$script") | sha256sum | cut -c1-16)
prefix=$cache/mingw-web-$hash
if [[ -f $prefix/.complete ]]; then
  ln -sfn "mingw-web-$hash" "$cache/mingw-web"
  echo "build-mingw-web-libs: cached in $prefix" >&2
  echo "$prefix"
  exit 0
fi

for tool in $host-g++-posix $host-ar $host-ranlib cmake dpkg-source /usr/bin/python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "build-mingw-web-libs: $tool is missing (tools/install-deps.sh --test)" >&2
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
# Built in place (the .pc file names its prefix); a run that stops half way leaves nothing.
stage=$prefix
rm -rf "$stage"
mkdir -p "$stage/include" "$stage/lib/pkgconfig" "$stage/share/licenses"
trap 'rm -rf "$work"; [[ -f $stage/.complete ]] || rm -rf "$stage"' EXIT
cd "$work"
# One package a command: one missing source would abort them all.
for pair in "${sources[@]}"; do
  name=${pair%%:*}
  apt-get source -qq "$name=${version[$name]}" >/dev/null 2>"$name.log" || {
    cat "$name.log" >&2
    echo "build-mingw-web-libs: apt-get source $name=${version[$name]} failed" >&2
    exit 1
  }
done
started=$SECONDS
dirOf() { find . -maxdepth 1 -type d -name "$1-*" | head -1; }

# cpp-httplib: its own split.py makes httplib.h and httplib.cc, as Debian's build does. Without
# CPPHTTPLIB_USE_POLL, which Debian's Linux build sets: the split header undefines the Windows
# poll macro at its end, so the implementation would not compile with it; select() serves the few
# sockets of a loopback server as well. No TLS and no compression: the server speaks plain HTTP on
# the loopback interface only.
httplib=$(dirOf cpp-httplib)
/usr/bin/python3 "$(realpath "$httplib")/split.py" --out "$work/httplib-split" >/dev/null
$host-g++-posix -std=c++17 -O2 -D_FORTIFY_SOURCE=0 -I"$work/httplib-split" \
  -c "$work/httplib-split/httplib.cc" -o "$work/httplib.o"
$host-ar rcs "$stage/lib/libcpp-httplib.a" "$work/httplib.o"
$host-ranlib "$stage/lib/libcpp-httplib.a"
cp "$work/httplib-split/httplib.h" "$stage/include/"
httplib_version=$(sed -n 's/^#define CPPHTTPLIB_VERSION "\(.*\)"/\1/p' "$stage/include/httplib.h")
cat >"$stage/lib/pkgconfig/cpp-httplib.pc" <<EOF
prefix=$stage
includedir=\${prefix}/include
libdir=\${prefix}/lib

Name: cpp-httplib
Description: A C++ HTTP server and client library (static, for Windows)
Version: $httplib_version
Libs: -L\${libdir} -lcpp-httplib
Libs.private: -lws2_32
Cflags: -I\${includedir}
EOF
cp "$httplib/LICENSE" "$stage/share/licenses/cpp-httplib-MIT.txt"

# nlohmann-json: headers only, installed by its own CMake build with the package files that
# find_package(nlohmann_json) reads.
json=$(dirOf nlohmann-json3)
cmake -S "$json" -B "$json/build-win" -DCMAKE_INSTALL_PREFIX="$stage" -DJSON_BuildTests=OFF \
  -DJSON_Install=ON -DJSON_MultipleHeaders=ON >"$json.log" 2>&1 || { tail -30 "$json.log" >&2; exit 1; }
cmake --install "$json/build-win" >>"$json.log" 2>&1 || { tail -30 "$json.log" >&2; exit 1; }
cp "$json/LICENSE.MIT" "$stage/share/licenses/nlohmann-json-MIT.txt"

for pair in "${sources[@]}"; do echo "${pair%%:*} ${version[${pair%%:*}]}"; done >"$stage/versions.txt"
touch "$stage/.complete"
ln -sfn "mingw-web-$hash" "$cache/mingw-web"
echo "build-mingw-web-libs: built in $((SECONDS - started)) s into $prefix" >&2
echo "$prefix"
