#!/usr/bin/env bash
# Builds the Debian packages libtarnock1, libtarnock-dev and tarnock with
# CPack (Release, installed under /usr, Debian's hardening build flags) into
# build/packages/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
bash scripts/deps.sh "${TARNOCK_BASE_PACKAGES[@]}" dpkg-dev help2man file
build=build/package
# The flags Debian builds its own packages with (full hardening; no debug
# information, as the packages are stripped); CMake reads no CPPFLAGS.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
export CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
# The flags above reach a build only when it is first configured.
rm -f "$build/CMakeCache.txt"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DTARNOCK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$TARNOCK_JOBS" >/dev/null
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB >/dev/null)
mkdir -p build/packages
rm -f build/packages/*.deb
# CPack 3.25 also runs ldconfig from postinst and postrm of a package with a
# shared library; Debian has the ldconfig trigger (in the package) do it, so
# the packages are rebuilt without those two scripts.
for deb in "$build"/packages/*.deb; do
    tree=$build/repack/$(basename "$deb" .deb)
    rm -rf "$tree" && mkdir -p "$build/repack"
    dpkg-deb -R "$deb" "$tree"
    rm -f "$tree/DEBIAN/postinst" "$tree/DEBIAN/postrm"
    dpkg-deb --root-owner-group -Zxz -b "$tree" build/packages/ >/dev/null
done
ls build/packages/*.deb
