#!/usr/bin/env bash
# The library's defined dynamic symbols must be exactly the functions that the
# C header declares, each at the default version TARNOCK_1.0 of the version
# script, and its SONAME libtarnock.so.1.
set -euo pipefail
library=$1 header=$2
expected=$(grep -E '^TARNOCK_API' "$header" | grep -oE '[A-Za-z_][A-Za-z0-9_]*\(' |
           tr -d "(" | sort -u)
version=TARNOCK_1.0
# The version node itself is an absolute symbol of its own name.
symbols=$(nm -D --defined-only "$library" | awk -v v="$version" '!($2 == "A" && $3 == v) {print $3}')
actual=$(sed 's/@.*//' <<<"$symbols" | sort -u)
unversioned=$(grep -v "@@$version\$" <<<"$symbols" || true)
if [ -n "$unversioned" ]; then
    echo "dynamic symbols not at version $version:"
    echo "$unversioned"
    exit 1
fi
if [ "$expected" != "$actual" ]; then
    echo "dynamic symbols differ from the header's declarations:"
    diff <(echo "$expected") <(echo "$actual") || true
    exit 1
fi
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ "$soname" != "libtarnock.so.1" ]; then
    echo "SONAME is '$soname', not libtarnock.so.1"
    exit 1
fi
echo "$(echo "$expected" | wc -l) symbols, as declared, at $version; SONAME $soname"
