#!/usr/bin/env bash
# tarnock xref where a name has more definitions and places than the output
# makes at a time, over enough files to be read on several threads: every
# line once and in its order, a name's heading only before its first line.
set -u
tarnock=$(realpath "$1")
source "$(dirname "$0")/../support/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# 40 files of 300 procedures each: x a parameter of each, used on the line
# after and as a member on the next; 20 a line number nothing goes to, a
# label all the same.
files=40 subs=300
for f in $(seq 1 $files); do
    awk -v subs=$subs 'BEGIN { for (k = 1; k <= subs; k++)
        printf "Sub S%d(x)\r\n  x = x + 1\r\n  y = v.x\r\n20 End Sub\r\n", k }' >"m$f.bas"
done
args=()
for f in $(seq 1 $files); do args+=("m$f.bas"); done

# What the output must be, made here name by name.
places() { # places NAME LINE [member]: the name's place on that line of each procedure
    awk -v files=$files -v subs=$subs -v name="$1" -v line="$2" -v member="${3:-}" 'BEGIN {
        for (f = 1; f <= files; f++)
            for (k = 1; k <= subs; k++)
                printf "m%d.bas:%d: %s\n", f, 4 * (k - 1) + line, member ? "member ." name : "use"
    }'
}
{
    echo "20: $((files * subs)) definitions, 0 uses"
    awk -v files=$files -v subs=$subs 'BEGIN {
        for (f = 1; f <= files; f++)
            for (k = 1; k <= subs; k++)
                printf "m%d.bas:%d:1: label, sub m%d.S%d, local\n", f, 4 * k, f, k
    }'
    # The procedures' names are digits after one letter: byte order is the
    # folded order.
    seq 1 $subs | LC_ALL=C sort | awk -v files=$files '{
        printf "S%d: %d definitions, 0 uses\n", $1, files
        for (f = 1; f <= files; f++)
            printf "m%d.bas:%d:5: sub, module m%d, public\n", f, 4 * ($1 - 1) + 1, f
    }'
    echo "v: 0 definitions, $((files * subs)) uses"
    places v 3
    echo "x: $((files * subs)) definitions, $((3 * files * subs)) uses"
    awk -v files=$files -v subs=$subs 'BEGIN {
        for (f = 1; f <= files; f++)
            for (k = 1; k <= subs; k++)
                printf "m%d.bas:%d:%d: parameter, sub m%d.S%d, local\n", f, 4 * (k - 1) + 1,
                    length("Sub S" k "(") + 1, f, k
        for (f = 1; f <= files; f++)
            for (k = 1; k <= subs; k++)
                printf "m%d.bas:%d: use\nm%d.bas:%d: member .x\n", f, 4 * (k - 1) + 2, f,
                    4 * (k - 1) + 3
    }'
    echo "y: 0 definitions, $((files * subs)) uses"
    places y 3
} >expected
"$tarnock" xref --by-name "${args[@]}" >all.out 2>all.err
check "xref, large output: exit status" 0 "" -- bash -c "exit $?"
check "xref, large output: no messages" 0 "" -- cat all.err
check "xref, large output: every line once, in order" 0 "" -- cmp expected all.out
"$tarnock" xref --by-name --name X "${args[@]}" >x.out
check "xref --name, a name larger than a part" 0 "" -- \
    cmp <(sed -n '/^x: /,/^y: /p' expected | sed '$d') x.out
"$tarnock" xref --by-name --defs "${args[@]}" >defs.out
check "xref --defs, large output" 0 "" -- \
    cmp <(grep -v ': use$\|: member \.' expected | grep -v '^[vy]: ') defs.out

# 52426 names used once, one used 5 times, then more: the index's first
# segment of places ends exactly at the end of a block, and the next block
# starts a segment of its own.
awk 'BEGIN { for (k = 0; k < 52426; k++) printf "Call a%d\r\n", k
             for (k = 0; k < 4; k++) printf "Call a0\r\n"
             printf "Call b1\r\nCall b2\r\n" }' >segment.bas
"$tarnock" xref --by-name segment.bas >segment.out 2>segment.err
check "xref, places over a segment's end: exit status" 0 "" -- bash -c "exit $?"
check "xref, places over a segment's end: no messages" 0 "" -- cat segment.err
check "xref, places over a segment's end: last names" 0 "a0: 0 definitions, 5 uses
segment.bas:1: use
segment.bas:52427: use
segment.bas:52428: use
segment.bas:52429: use
segment.bas:52430: use
b2: 0 definitions, 1 use
segment.bas:52432: use
104860" -- bash -c "grep -A5 '^a0:' segment.out; tail -n 2 segment.out; wc -l <segment.out"
"$tarnock" xref --by-name --json segment.bas >segment.json
check "xref --json, places over a segment's end" 0 '{"name": "b2", "uses": 1, "definitions": [], "places": [{"file": "segment.bas", "line": 52432}]}' -- \
    bash -c "tail -n 2 segment.json | head -n 1 | sed 's/^  //'"
finish
