#!/usr/bin/env bash
# The library's defined dynamic symbols must be exactly the functions that the
# C header declares, and its SONAME libtarnock.so.1.
set -euo pipefail
library=$1 header=$2
expected=$(grep -E '^TARNOCK_API' "$header" | grep -oE '[A-Za-z_][A-Za-z0-9_]*\(' |
           tr -d "(" | sort -u)
actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//' | sort -u)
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
echo "$(echo "$expected" | wc -l) symbols, as declared; SONAME $soname"
