#!/usr/bin/env bash
# Cross-builds the 32-bit and 64-bit TARNOCK.DLL and their Windows test
# programs with mingw-w64, and runs the tests under Wine in a throwaway
# prefix. As root it installs the missing Debian packages first (Wine's
# 32-bit half needs the i386 architecture, which it adds); as another user it
# prints the apt-get line needed and fails.
#
#   bash scripts/windows.sh            # both DLLs
#   bash scripts/windows.sh win32      # one of them: win32 or win64
#   bash scripts/windows.sh package    # build both and leave one zip each in
#                                      # build/packages (no tests; run those first)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

# The zips: TARNOCK.DLL, its import library, tarnock.h, tarnock.def, the
# Visual Basic module when the tree has one and the DLL serves it (has the
# automation host, so imports OLEAUT32.DLL), the licence and a README.
if [ "${1:-}" = package ]; then
    bash scripts/deps.sh cmake make binutils g++-mingw-w64-i686-posix \
        g++-mingw-w64-x86-64-posix zip
    version=$(sed -n 's/^project(tarnock VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
    vb_module=$(find src examples -name TARNOCK.bas 2>/dev/null | sort | head -n 1)
    mkdir -p build/packages
    for target in win32 win64; do
        case "$target" in
            win32) triplet=i686-w64-mingw32 toolchain=cmake/mingw-i686.cmake bits=32 ;;
            win64) triplet=x86_64-w64-mingw32 toolchain=cmake/mingw-x86_64.cmake bits=64 ;;
        esac
        build=build/$target-package
        echo "--- $target: build ($build)"
        cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
              -DTARNOCK_BUILD_TESTS=OFF >/dev/null
        cmake --build "$build" -j"$TARNOCK_JOBS" >/dev/null
        name=tarnock-$version-$target
        stage=$build/$name
        rm -rf "$stage" && mkdir -p "$stage"
        cp "$build/bin/TARNOCK.DLL" "$build/bin/libTARNOCK.dll.a" include/tarnock.h \
           src/frame/tarnock.def "$stage/"
        "$triplet-strip" --strip-unneeded "$stage/TARNOCK.DLL"
        vb=
        if [ -n "$vb_module" ] &&
            grep -qi 'DLL Name: OLEAUT32.dll' <<<"$("$triplet-objdump" -p "$stage/TARNOCK.DLL")"; then
            vb=$vb_module
            cp "$vb" "$stage/"
        fi
        sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
        {
            echo "TARNOCK $version, the FENTRALOM Support Library, for $bits-bit Windows"
            echo
            echo "Helper routines for programs that work with BASIC source text."
            echo
            echo "  TARNOCK.DLL        the library (needs no other DLL)"
            echo "  libTARNOCK.dll.a   its import library (MinGW)"
            echo "  tarnock.h          the C header: the routines, the host's service numbers"
            echo "  tarnock.def        the export table, by name and ordinal (LIBRARY TARNOCK)"
            [ -z "$vb" ] ||
                echo "  TARNOCK.bas        the declarations for a Visual Basic program"
            echo "  LICENSE.txt        MIT licence"
            echo
            echo "A host program binds its service entry point with tarnock_bind_host, then"
            echo "calls the routines. Linked with the import library:"
            echo
            echo "  gcc host.c -I. -L. -lTARNOCK"
            echo
            echo "or loaded at run time: LoadLibraryA(\"TARNOCK.DLL\") and GetProcAddress by"
            echo "name (\"NOCOMMENT\") or by ordinal (MAKEINTRESOURCEA(12))."
            if [ "$bits" = 32 ]; then
                echo
                echo "The routines are __stdcall under plain names (WEP, not _WEP@4); the"
                echo "import library maps the decorated names a C caller uses to them. The"
                echo "tarnock_* functions are __cdecl."
            fi
            echo
            if [ -n "$vb" ]; then
                if [ "$bits" = 32 ]; then
                    echo "From VB6 or 32-bit Office (VBA): import TARNOCK.bas into the project and"
                else
                    echo "From 64-bit Office (VBA7): import TARNOCK.bas into the project and"
                fi
                echo "put TARNOCK.DLL in a folder on the PATH, or next to the program or the"
                echo "workbook, calling LoadTarnock ThisWorkbook.Path before the first routine."
                echo "The DLL serves the Declare'd routines itself; no host is needed."
            fi
            echo
            echo "Every process that loads the same TARNOCK.DLL file shares one usage counter"
            echo "(SETUSERCOUNT)."
        } | sed 's/$/\r/' >"$stage/README.txt"
        rm -f "build/packages/$name.zip"
        (cd "$build" && zip -qrX "../packages/$name.zip" "$name")
        echo "build/packages/$name.zip:"
        unzip -Z1 "build/packages/$name.zip" | sed 's/^/  /'
    done
    exit 0
fi

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(win32 win64)

packages=(cmake make binutils googletest
          g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
          wine wine64 wine32:i386)
if [ "$(id -u)" -eq 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "adding the i386 architecture for wine32" >&2
    dpkg --add-architecture i386
fi
if ! bash scripts/deps.sh "${packages[@]}"; then
    dpkg --print-foreign-architectures | grep -qx i386 ||
        echo "  (wine32 needs: sudo dpkg --add-architecture i386 && sudo apt-get update)" >&2
    exit 1
fi

# A Wine prefix of this run's own, removed at the end with its wineserver.
export WINEPREFIX
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/tarnock-wine.XXXXXX")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
# The wineserver keeps its socket in /tmp/wine-*/server-DEV-INODE of the prefix.
server_dir=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    for dir in /tmp/wine-*/"$server_dir"; do
        [ -d "$dir" ] || continue
        rm -rf "$dir"
        rmdir "$(dirname "$dir")" 2>/dev/null || true
    done
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
echo "--- Wine prefix $WINEPREFIX ($(wine --version))"
wineboot -i </dev/null >/dev/null 2>&1

# What the loader sees: the exports by ordinal, the DLLs it imports, the
# shared section and the version resource's description.
show_dll() {
    local objdump=$1 dll=$2
    echo "exports (ordinal name):"
    "$objdump" -p "$dll" | awk '
        /^Ordinal Base/ { base = $3 }
        /^\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
        table && NF == 0 { table = 0 }
        table { gsub(/[][]/, " "); printf "  %2d %s\n", $1 + base, $2 }' | sort -n
    echo "imports:"
    "$objdump" -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: /  /p'
    echo "shared section:"
    "$objdump" -h "$dll" | grep -A1 ' \.shared ' | sed 's/^/  /'
    echo "version resource:"
    strings -el "$dll" |
        awk 'key == "FileDescription" || key == "InternalName" { print "  " key ": " $0 } { key = $0 }'
}

for target in "${targets[@]}"; do
    case "$target" in
        win32) triplet=i686-w64-mingw32 toolchain=cmake/mingw-i686.cmake ;;
        win64) triplet=x86_64-w64-mingw32 toolchain=cmake/mingw-x86_64.cmake ;;
        *) echo "unknown target '$target' (win32 or win64)" >&2; exit 2 ;;
    esac
    build=build/$target
    echo "--- $target: build ($build)"
    cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTARNOCK_WERROR=ON >/dev/null
    cmake --build "$build" -j"$TARNOCK_JOBS"
    show_dll "$triplet-objdump" "$build/bin/TARNOCK.DLL"
    echo "--- $target: tests under Wine"
    ctest --test-dir "$build" --output-on-failure --timeout 600 </dev/null
done
