#!/usr/bin/env bash
# Checks TARNOCK as a program of one's own meets it once installed.
#
#   bash tests/install/run.sh prefix   cmake --install into a temporary prefix;
#                                      build the C host of docs/c-abi.md and
#                                      the README's C++ program with
#                                      pkg-config, the C++ consumer with
#                                      find_package outside the tree, run both;
#                                      the VB6 model's consumer both ways;
#                                      move the prefix and configure again
#   bash tests/install/run.sh deb      (as root) build the Debian packages,
#                                      check them with lintian, install them
#                                      with dpkg -i, use them, remove them
#   bash tests/install/run.sh windows  the Windows zips: their files, and the
#                                      C host of docs/c-abi.md linked against each
#   bash tests/install/run.sh          all three
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh
here=tests/install
root=$PWD
version=$(sed -n 's/^project(tarnock VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
IFS=. read -r major minor _ <<<"$version"
deb_version=$version-1

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnock-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TARNOCK_INSTANCE=install-test

fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs a program and compares what it prints with the expected text.
expect_output() {
    local expected=$1
    shift
    local got
    got=$("$@") || fail "$* exited with status $?"
    if [ "$got" != "$expected" ]; then
        diff <(echo "$expected") <(echo "$got") >&2 || true
        fail "$* printed something else"
    fi
    echo "ok: $*"
}

# A program of the documentation: the first block in LANGUAGE with a main
# function, in the README or else in the pages of docs/ (the C host is in
# docs/c-abi.md).
readme_program() { # readme_program LANGUAGE FILE
    awk -v fence="\`\`\`$1" '$0 == fence { block = ""; inside = 1; next }
         inside && /^```$/ { inside = 0; if (block ~ /int main\(/) { printf "%s", block; exit } next }
         inside { block = block $0 "\n" }' README.md docs/*.md >"$2"
    grep -q 'int main(' "$2" || fail "no $1 program with a main function in README.md or docs/"
}
readme_host() { readme_program c "$1"; }
host_expected=$'[x = 1]\n1'
scan_expected=$'PRINT "it\'s": x = 1\n2\nx = 1'
cpp_expected=$(sed "s/@VERSION@/$version/" "$here/cpp/expected.txt")
vb_expected=$(cat "$here/vb/expected.txt")

build_c_host() {
    local out=$1
    readme_host "$work/host.c"
    # shellcheck disable=SC2046 # pkg-config's words are the compiler's arguments
    cc -std=c11 -Wall -Wextra -Werror -o "$out" "$work/host.c" $(pkg-config --cflags --libs tarnock)
}

# Configures and builds the C++ consumer against the installs under the
# prefix path given; prints where find_package found the package.
build_cpp_consumer() {
    local build=$1 prefix_path=$2
    shift 2
    cmake -S "$root/$here/cpp" -B "$build" -DCMAKE_PREFIX_PATH="$prefix_path" "$@" >"$build.log" ||
        { cat "$build.log" >&2; return 1; }
    cmake --build "$build" >>"$build.log" || { cat "$build.log" >&2; return 1; }
    sed -n 's/^-- Tarnock \([^ ]*\) in /\1 /p' "$build.log"
}

# The VB6 model's consumer through find_package (Tarnock::vb) under the prefix
# path given, and through pkg-config (tarnock-vb) when PKG_CONFIG_PATH or the
# system finds it; both must print the definitions expected.
check_vb_consumer() {
    local build=$1 prefix_path=$2
    cmake -S "$root/$here/vb" -B "$build" -DCMAKE_PREFIX_PATH="$prefix_path" >"$build.log" &&
        cmake --build "$build" >>"$build.log" || { cat "$build.log" >&2; fail "the VB6 model's consumer does not build with find_package"; }
    expect_output "$vb_expected" "$build/vb_consumer"
    # shellcheck disable=SC2046 # pkg-config's words are the compiler's arguments
    c++ -std=c++20 -Wall -Wextra -Werror "$root/$here/vb/main.cpp" \
        $(pkg-config --cflags --libs tarnock-vb) -o "$build/vb_consumer_pc" ||
        fail "the VB6 model's consumer does not build with pkg-config tarnock-vb"
    expect_output "$vb_expected" "$build/vb_consumer_pc"
}

check_prefix() {
    echo "--- cmake --install into a temporary prefix"
    bash scripts/deps.sh "${TARNOCK_BASE_PACKAGES[@]}" pkg-config help2man man-db
    local build=build/install-test
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNOCK_BUILD_TESTS=OFF \
          -DTARNOCK_WERROR=ON >/dev/null
    cmake --build "$build" -j"$TARNOCK_JOBS" >/dev/null
    local prefix=$work/prefix
    cmake --install "$build" --prefix "$prefix" >/dev/null
    (cd "$prefix" && find . -type f -o -type l | sort | sed 's/^\.\//  /')

    for f in lib/libtarnock.so.1 lib/libtarnock.so include/tarnock.h bin/tarnock \
             share/man/man1/tarnock.1.gz share/doc/tarnock/README.md share/doc/tarnock/LICENSE \
             share/doc/tarnock/docs/command.md share/doc/tarnock/docs/c-abi.md; do
        [ -e "$prefix/$f" ] || fail "$f is not installed"
    done
    [ "$(readlink "$prefix/lib/libtarnock.so")" = libtarnock.so.1 ] ||
        fail "libtarnock.so does not link to libtarnock.so.1"
    # MemoryHost's library is installed; the test hosts are not, nor declared in a header.
    [ -e "$prefix/lib/libtarnock_memory_host.a" ] || fail "no MemoryHost library"
    [ -e "$prefix/lib/libtarnock_vb.a" ] || fail "no VB6 model library"
    [ ! -e "$prefix/lib/libtarnock_hosts.a" ] || fail "the test hosts are installed"
    ! grep -rlwE 'RecordingHost|GuardHost' "$prefix/include" || fail "a header declares a test host"
    local symbols
    symbols=$(nm -C "$prefix/lib/libtarnock_memory_host.a")
    ! grep -wE 'RecordingHost|GuardHost' <<<"$symbols" || fail "the MemoryHost library holds a test host"

    # Every installed header compiles on its own.
    for header in "$prefix"/include/tarnock.h "$prefix"/include/tarnock/*.hpp \
                  "$prefix"/include/tarnock/vb/*.hpp; do
        local name=${header#"$prefix/include/"}
        case "$name" in
            *.h) echo "#include <$name>" | cc -std=c11 -Wall -Wextra -Werror -fsyntax-only \
                     -I"$prefix/include" -x c - ;;
            *) echo "#include <$name>" | c++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only \
                     -I"$prefix/include" -x c++ - ;;
        esac || fail "$name does not compile on its own"
    done
    echo "ok: every installed header compiles on its own"

    expect_output "tarnock $version" "$prefix/bin/tarnock" --version
    [ "$(man -M "$prefix/share/man" -w tarnock)" = "$prefix/share/man/man1/tarnock.1.gz" ] ||
        fail "man does not find tarnock(1) under the prefix"
    echo "ok: man -M PREFIX/share/man -w tarnock"

    echo "--- the C host of docs/c-abi.md through pkg-config"
    export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
    pkg-config --exists "tarnock = $version" "tarnock-core = $version" "tarnock-memory-host = $version" \
        "tarnock-vb = $version" ||
        fail "pkg-config does not find the installed .pc files"
    build_c_host "$work/host"
    LD_LIBRARY_PATH=$prefix/lib expect_output "$host_expected" "$work/host"
    echo "--- the README's C++ program through pkg-config, with its command line"
    readme_program cpp "$work/scan.cpp"
    local line
    line=$(grep -E '^ +c\+\+ .*scan\.cpp .*pkg-config' README.md | sed 's/^ *//; s/ *#.*//') ||
        fail "no c++ line for scan.cpp in README.md"
    (cd "$work" && bash -c "$line -Wall -Wextra -Werror") || fail "$line does not build scan.cpp"
    LD_LIBRARY_PATH=$prefix/lib expect_output "$scan_expected" "$work/scan"
    echo "--- the VB6 model's consumer through find_package (Tarnock::vb) and pkg-config (tarnock-vb)"
    check_vb_consumer "$work/vb" "$prefix"
    unset PKG_CONFIG_PATH

    echo "--- through find_package: the C++ consumer (Tarnock::core, Tarnock::memory_host) and the"
    echo "    C host of docs/c-abi.md (Tarnock::tarnock)"
    local found
    found=$(build_cpp_consumer "$work/cpp" "$prefix" -DTARNOCK_WANTED_VERSION="$major.$minor" \
            -DTARNOCK_C_HOST="$work/host.c")
    [ "$found" = "$version $prefix/lib/cmake/Tarnock" ] || fail "find_package found '$found'"
    expect_output "$cpp_expected" "$work/cpp/consumer"
    expect_output "$host_expected" "$work/cpp/host"
    # The version file's rule: the same major version, at least the one asked.
    local refused=("$((major + 1)).0" "$major.$((minor + 1))")
    [ "$major" -eq 0 ] || refused+=("$((major - 1)).0")
    for wanted in "${refused[@]}"; do
        if build_cpp_consumer "$work/cpp-$wanted" "$prefix" -DTARNOCK_WANTED_VERSION="$wanted" \
            >/dev/null 2>&1; then
            fail "find_package(Tarnock $wanted) accepted version $version"
        fi
    done
    echo "ok: find_package(Tarnock ${refused[*]}) refuses $version"

    echo "--- the prefix moved"
    local moved=$work/moved
    mv "$prefix" "$moved"
    found=$(build_cpp_consumer "$work/cpp-moved" "$moved")
    [ "$found" = "$version $moved/lib/cmake/Tarnock" ] ||
        fail "after the move find_package found '$found'"
    expect_output "$cpp_expected" "$work/cpp-moved/consumer"
    expect_output "tarnock $version" "$moved/bin/tarnock" --version
}

check_deb() {
    echo "--- Debian packages"
    [ "$(id -u)" -eq 0 ] || fail "installing the packages with dpkg -i needs root"
    bash scripts/package.sh
    local debs=(build/packages/*.deb)
    printf '  %s\n' "${debs[@]}"
    [ ${#debs[@]} -eq 3 ] || fail "expected three packages, found ${#debs[@]}"
    for deb in "${debs[@]}"; do
        echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Package Depends | paste -sd ' ')"
    done
    local shlibs
    shlibs=$(dpkg-deb --ctrl-tarfile build/packages/libtarnock1_*.deb | tar -xO ./shlibs)
    [ "$shlibs" = "libtarnock 1 libtarnock1 (>= $deb_version)" ] ||
        fail "libtarnock1's shlibs file: '$shlibs'"
    echo "ok: shlibs: $shlibs"
    for pkg in libtarnock-dev tarnock; do
        grep -qF "libtarnock1 (= $deb_version)" <<<"$(dpkg-deb -f build/packages/"$pkg"_*.deb Depends)" ||
            fail "$pkg does not depend on libtarnock1 (= $deb_version)"
    done
    echo "ok: libtarnock-dev and tarnock depend on libtarnock1 (= $deb_version)"

    echo "--- lintian"
    bash scripts/deps.sh lintian
    lintian --fail-on error --display-level '>=warning' "${debs[@]}" || fail "lintian reports errors"
    echo "ok: lintian reports no error"

    echo "--- dpkg -i"
    bash scripts/deps.sh man-db pkg-config
    local packages=(tarnock libtarnock-dev libtarnock1)
    for pkg in "${packages[@]}"; do
        if [ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" = "install ok installed" ]; then
            fail "$pkg is installed already; this check installs and removes it"
        fi
    done
    remove() { dpkg -r "${packages[@]}" >/dev/null; }
    trap 'remove; rm -rf "$work"' EXIT
    dpkg -i "${debs[@]}" >/dev/null
    expect_output "tarnock $version" tarnock --version
    [ "$(command -v tarnock)" = /usr/bin/tarnock ] || fail "tarnock is not /usr/bin/tarnock"
    [ "$(man -w tarnock)" = /usr/share/man/man1/tarnock.1.gz ] || fail "man -w tarnock: $(man -w tarnock)"
    echo "ok: man -w tarnock"
    for f in README.md docs/command.md docs/c-abi.md docs/windows.md; do
        [ -e "/usr/share/doc/tarnock/$f" ] || fail "the tarnock package has no /usr/share/doc/tarnock/$f"
    done
    echo "ok: the README and docs/ in /usr/share/doc/tarnock"
    build_c_host "$work/host-deb"
    expect_output "$host_expected" "$work/host-deb"
    local found
    found=$(build_cpp_consumer "$work/cpp-deb" /usr)
    [ "$found" = "$version /usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake/Tarnock" ] ||
        fail "find_package found '$found'"
    expect_output "$cpp_expected" "$work/cpp-deb/consumer"
    check_vb_consumer "$work/vb-deb" /usr

    echo "--- dpkg -r"
    remove
    trap 'rm -rf "$work"' EXIT
    [ ! -e /usr/bin/tarnock ] && ! grep -q libtarnock.so.1 <<<"$(ldconfig -p)" ||
        fail "dpkg -r left the library or the command behind"
    echo "ok: dpkg -r removed them"
}

check_windows() {
    echo "--- Windows zips"
    bash scripts/windows.sh package
    readme_host "$work/host.c"
    for target in win32 win64; do
        case "$target" in
            win32) triplet=i686-w64-mingw32 ;;
            win64) triplet=x86_64-w64-mingw32 ;;
        esac
        local zip=build/packages/tarnock-$version-$target.zip
        [ -f "$zip" ] || fail "no $zip"
        rm -rf "$work/$target" && mkdir -p "$work/$target"
        unzip -q "$zip" -d "$work/$target"
        local dir=$work/$target/tarnock-$version-$target
        for f in TARNOCK.DLL libTARNOCK.dll.a tarnock.h tarnock.def README.txt LICENSE.txt; do
            [ -f "$dir/$f" ] || fail "$zip has no $f"
        done
        cmp -s "$dir/tarnock.h" include/tarnock.h || fail "$zip: tarnock.h is not the tree's"
        # Both DLLs have the automation host (they import OLEAUT32.DLL), so
        # both zips carry the tree's Visual Basic module.
        grep -qi 'DLL Name: OLEAUT32.dll' <<<"$("$triplet-objdump" -p "$dir/TARNOCK.DLL")" ||
            fail "$zip: the DLL has no automation host for Visual Basic"
        local vb
        vb=$(find src examples -name TARNOCK.bas 2>/dev/null | sort | head -n 1)
        if [ -n "$vb" ]; then
            cmp -s "$dir/TARNOCK.bas" "$vb" || fail "$zip lacks $vb"
            grep -q 'TARNOCK.bas' "$dir/README.txt" || fail "$zip: README.txt does not name TARNOCK.bas"
        fi
        grep -qi '^Name .*TARNOCK.DLL$' <<<"$("$triplet-objdump" -p "$dir/TARNOCK.DLL")" ||
            fail "$zip: the DLL's export table does not name TARNOCK.DLL"
        # The C host of docs/c-abi.md, linked with the import library alone.
        "$triplet-gcc-posix" -std=c11 -Wall -Wextra -Werror -o "$dir/host.exe" "$work/host.c" \
            -I"$dir" -L"$dir" -lTARNOCK || fail "the C host does not link against $zip"
        grep -qi 'DLL Name: TARNOCK.DLL' <<<"$("$triplet-objdump" -p "$dir/host.exe")" ||
            fail "the host linked against $zip does not import TARNOCK.DLL"
        echo "ok: $zip"
    done
}

case "${1:-all}" in
    prefix) check_prefix ;;
    deb) check_deb ;;
    windows) check_windows ;;
    all) check_prefix; check_deb; check_windows ;;
    *) echo "usage: $0 [prefix | deb | windows]" >&2; exit 2 ;;
esac
echo "install checks passed"
