#!/usr/bin/env bash
# The tables of definition kinds and file kinds refuse to build when a row is
# wrong: each edit below, made to a copy of the headers, must fail to compile
# with the table's own message, and the copy as it stands must compile.
#
#   table_checks_test.sh CXX INCLUDE_DIR
set -euo pipefail
cxx=$1 include=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnock-tables.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# compiles EDIT_FILE SED_SCRIPT: 0 when the edited copy compiles.
compiles() {
    rm -rf "$work/include" && mkdir -p "$work/include/tarnock/vb"
    cp "$include"/tarnock/vb/kinds.hpp "$include"/tarnock/vb/files.hpp "$work/include/tarnock/vb/"
    if [ -n "$2" ]; then
        local before
        before=$(cat "$work/include/tarnock/vb/$1")
        sed -i "$2" "$work/include/tarnock/vb/$1"
        [ "$before" != "$(cat "$work/include/tarnock/vb/$1")" ] ||
            { echo "FAIL: the edit '$2' changed nothing in $1" >&2; return 2; }
    fi
    echo '#include "tarnock/vb/files.hpp"' |
        "$cxx" -std=c++20 -fsyntax-only -I"$work/include" -x c++ - 2>"$work/errors"
}

refused() { # refused WHAT FILE SED_SCRIPT MESSAGE
    local status=0
    compiles "$2" "$3" || status=$?
    if [ "$status" -eq 0 ]; then
        echo "FAIL: $1: builds" >&2
        failures=$((failures + 1))
    elif [ "$status" -eq 2 ] || ! grep -qF "$4" "$work/errors"; then
        echo "FAIL: $1: not refused by the table's check" >&2
        cat "$work/errors" >&2
        failures=$((failures + 1))
    else
        echo "ok: $1"
    fi
}

compiles kinds.hpp "" || { echo "FAIL: the headers as they stand do not compile" >&2; exit 1; }
echo "ok: the tables as they stand"

kinds="each kind needs a name and an ASCII letter that no other kind has"
files="each extension once, lower case, and a module kind for sources only"
refused "a letter twice" kinds.hpp "s/\"propset\", 'P'/\"propset\", 'p'/" "$kinds"
refused "a name twice" kinds.hpp "s/X(proplet, \"proplet\"/X(proplet, \"propget\"/" "$kinds"
refused "a letter that is no letter" kinds.hpp "s/\"label\", 'l'/\"label\", '1'/" "$kinds"
refused "an extension twice" files.hpp 's/{".bi", FileKind::source, Kind::module},/&{".BAS", FileKind::source},/' "$files"
refused "an extension in upper case" files.hpp 's/{".zip", FileKind::binary}/{".ZIP", FileKind::binary}/' "$files"
refused "a source of a kind that is no module" files.hpp 's/{".bas", FileKind::source, Kind::module}/{".bas", FileKind::source, Kind::sub}/' "$files"
refused "a module kind on a binary file" files.hpp 's/{".frx", FileKind::binary}/{".frx", FileKind::binary, Kind::form}/' "$files"

[ "$failures" -eq 0 ] || exit 1
