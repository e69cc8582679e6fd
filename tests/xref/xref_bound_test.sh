#!/usr/bin/env bash
# tarnock xref, bound: each use under the declaration it binds to, with its
# column and role, or under its name as builtin, external or unresolved; the
# examples byte for byte, the options, and the output cut into parts.
set -u
tarnock=$(realpath "$1")
examples=$2
expected=$(realpath "$3")
source "$(dirname "$0")/../support/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$(dirname "$examples")"
ex=$(basename "$examples")

run() {
    for args in "$ex/twins/Twins.vbp" "$ex/shop/Shop.vbp" "--json $ex/twins/Twins.vbp"; do
        echo "\$ tarnock xref $args"
        # shellcheck disable=SC2086
        "$tarnock" xref $args
        echo "[$?]"
    done
}
same_bytes "xref on the examples, byte for byte" "$expected" -- run

# Two modules: a local hides the module's name, a Private Sub of one module is
# not seen from the other, and the unbound uses come after the declarations.
mkdir -p "$work/m"
printf 'Attribute VB_Name = "A"\nPublic Total As Long\nPrivate Sub Add(n)\n  Dim Total\n  Total = n + Len(x)\n  rs.Fields.Count = 1\nEnd Sub\nSub Run()\n  Add 1: Total = 2\nEnd Sub\n' >"$work/m/a.bas"
printf 'Attribute VB_Name = "B"\nSub Go()\n  Add 2\n  A.Total = 3\nEnd Sub\n' >"$work/m/b.bas"
cd "$work"
check "xref: uses under what they bind to" 0 "Add: 1 definition, 2 uses
m/a.bas:3:13: sub, module A, private
m/a.bas:9:3: call
m/b.bas:3:3: call, unresolved
Total: 2 definitions, 3 uses
m/a.bas:2:8: variable, module A, public
m/a.bas:9:10: write
m/b.bas:4:5: write
m/a.bas:4:7: variable, sub A.Add, local
m/a.bas:5:3: write" -- bash -c "'$tarnock' xref --name add m && '$tarnock' xref --name TOTAL m"
check "xref: builtin, external, unresolved and the member of a declared module" 0 "A: 1 definition, 1 use
m/a.bas:1:22: module, module A, public
Count: 0 definitions, 1 use
m/a.bas:6:13: write, external
Len: 0 definitions, 1 use
m/a.bas:5:15: read, builtin
x: 0 definitions, 1 use
m/a.bas:5:19: read, unresolved" -- \
    bash -c "'$tarnock' xref m | grep --no-group-separator -A1 -E '^(A|Count|Len|x):'"
check "xref --name: a type suffix ignored; not found is status 1" 1 "n: 1 definition, 1 use
m/a.bas:3:17: parameter, sub A.Add, local
m/a.bas:5:11: read" -- bash -c "'$tarnock' xref --name 'N%' m && '$tarnock' xref --name nothing m"
check "xref --defs: declarations only, names without any left out" 0 "Add: 1 definition, 2 uses
m/a.bas:3:13: sub, module A, private
Total: 2 definitions, 3 uses
m/a.bas:2:8: variable, module A, public
m/a.bas:4:7: variable, sub A.Add, local" -- \
    bash -c "'$tarnock' xref --defs m | awk '/: [0-9]+ definitions?, / {p = \$1 == \"Add:\" || \$1 == \"Total:\" || \$1 == \"Len:\"} p'"
check "xref --json: column, role and binds" 0 '{"names": [
  {"name": "Add", "uses": 2, "definitions": [{"kind": "sub", "module": "A", "scope_kind": "module", "scope": "A", "access": "private", "file": "m/a.bas", "line": 3, "column": 13}], "places": [{"file": "m/a.bas", "line": 9, "column": 3, "role": "call", "binds": {"file": "m/a.bas", "line": 3, "column": 13}}, {"file": "m/b.bas", "line": 3, "column": 3, "role": "call", "binds": "unresolved"}]}
]}' -- "$tarnock" xref --json --name add m
check "xref --json --defs" 0 '{"names": [
  {"name": "Add", "uses": 2, "definitions": [{"kind": "sub", "module": "A", "scope_kind": "module", "scope": "A", "access": "private", "file": "m/a.bas", "line": 3, "column": 13}]}
]}' -- "$tarnock" xref --json --defs --name add m
check "xref --json, nothing found" 1 '{"names": []}' -- "$tarnock" xref --json --name nothing m
check "xref --keywords: keywords under their name, from standard input too" 0 "Sub: 0 definitions, 2 uses
-:1:1: keyword
-:2:5: keyword" -- bash -c "printf 'Sub S()\nEnd Sub\n' | '$tarnock' xref --keywords --name sub"
check "xref, Windows-1252 as UTF-8 with --utf8" 0 "Résumé: 1 definition, 1 use
w.bas:1:5: variable, module w, private
w.bas:2:1: write
w: 1 definition, 0 uses
w.bas:1:1: module, module w, public" -- bash -c "printf 'Dim R\xe9sum\xe9\nR\xe9sum\xe9 = 1\n' >w.bas && '$tarnock' xref --utf8 w.bas"
check "xref: a missing file is reported, the others listed" 2 "tarnock: none.bas: No such file or directory
x: 0 definitions, 1 use
m/a.bas:5:19: read, unresolved" -- "$tarnock" xref --name x none.bas m

# Columns of one to four digits within the packed places.
{
    printf 'Dim W\n'
    for c in 1 9 10 99 100 999 1000 1023; do printf "%$((c - 1))sW = 1\n" ''; done
} >widths.bas
check "xref: columns of every width" 0 "W: 1 definition, 8 uses
widths.bas:1:5: variable, module widths, private
widths.bas:2:1: write
widths.bas:3:9: write
widths.bas:4:10: write
widths.bas:5:99: write
widths.bas:6:100: write
widths.bas:7:999: write
widths.bas:8:1000: write
widths.bas:9:1023: write" -- "$tarnock" xref --name w widths.bas

# Places at and past line 65,535 and column 1,023, in the text and JSON alike.
{
    printf 'Dim Far\n'
    yes "'" | head -n 65533
    printf 'Far = 1\nFar = 2\n%1022sFar = 3\n%1023sFar = Len(Far)\n' '' ''
} >far_place.bas
check "xref: places far down and far along" 0 "Far: 1 definition, 5 uses
far_place.bas:1:5: variable, module far_place, private
far_place.bas:65535:1: write
far_place.bas:65536:1: write
far_place.bas:65537:1023: write
far_place.bas:65538:1024: write
far_place.bas:65538:1034: read
Len: 0 definitions, 1 use
far_place.bas:65538:1030: read, builtin" -- \
    bash -c "'$tarnock' xref --name far far_place.bas && '$tarnock' xref --name len far_place.bas"
check "xref --json: places far down and far along" 0 '{"file": "far_place.bas", "line": 65538, "column": 1034, "role": "read", "binds": {"file": "far_place.bas", "line": 1, "column": 5}}
{"file": "far_place.bas", "line": 65538, "column": 1030, "role": "read", "binds": "builtin"}' -- \
    bash -c "'$tarnock' xref --json far_place.bas | grep -oE '\{\"file\": [^{}]*(\{[^{}]*\})?\}' | grep -E '103[04]'"
# Far places of two files, each file's found among all of them, on one
# thread and on eight.
{
    printf "'\n"
    cat far_place.bas
} >far_later.bas
for jobs in 1 8; do
    check "xref -j $jobs: far places of two files" 0 "Far: 2 definitions, 10 uses
far_later.bas:2:5: variable, module far_later, private
far_later.bas:65536:1: write
far_later.bas:65537:1: write
far_later.bas:65538:1023: write
far_later.bas:65539:1024: write
far_later.bas:65539:1034: read
far_place.bas:1:5: variable, module far_place, private
far_place.bas:65535:1: write
far_place.bas:65536:1: write
far_place.bas:65537:1023: write
far_place.bas:65538:1024: write
far_place.bas:65538:1034: read" -- "$tarnock" xref -j "$jobs" --name far far_place.bas far_later.bas
done

# Names sorted by their bytes folded, past their first eight: "_" after the
# letters, a name before the longer ones it begins.
printf 'Dim abcdefghZ\nDim Abcdefgh\nDim abcdefg_\nDim ABCDEFGHY\nDim abcdefgh_x\nDim abcdefgh1\n' >order.bas
check "xref: names in folded order" 0 "Abcdefgh
abcdefgh1
ABCDEFGHY
abcdefghZ
abcdefgh_x
abcdefg_
order" -- bash -c "'$tarnock' xref --defs order.bas | sed -n 's/: 1 definition, 0 uses\$//p'"

# One name with more uses than a part of the output, over many files: the
# same on one thread and on eight, every use counted once, text and JSON alike.
mkdir -p many
for k in $(seq 1 60); do
    {
        echo "Attribute VB_Name = \"M$k\""
        echo "Public V$k As Long"
        echo "Sub S$k()"
        for i in $(seq 1 200); do echo "  V$k = Counter + V$k + Len(1)"; done
        echo "End Sub"
    } >"many/m$k.bas"
done
"$tarnock" xref -j 1 many >one.out
"$tarnock" xref -j 8 many >eight.out
check "xref: the same on one thread and on eight" 0 "" -- cmp one.out eight.out
role='(read|write|call|return|handler|implements|type)(, [a-z]+)?'
uses=$(grep -cE ": $role\$" one.out)
check "xref: every use listed once, as each name counts" 0 "$uses" -- \
    bash -c "sed -n 's/.*definitions\?, \([0-9]*\) uses\?$/\1/p' one.out | paste -sd+ | bc"
check "xref: a name over many parts" 0 "Counter: 0 definitions, 12000 uses
12000" -- bash -c "grep '^Counter:' one.out; grep -c 'read, unresolved' one.out"
"$tarnock" xref --json -j 8 many >many.json
check "xref --json: parses, the places of the text" 0 "$uses" -- \
    python3 -c "import json; print(sum(len(n['places']) for n in json.load(open('many.json'))['names']))"
finish
