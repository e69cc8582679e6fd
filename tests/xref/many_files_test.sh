#!/usr/bin/env bash
# tarnock tags, xref and find over many files, read on several threads: the
# same output and the same messages, in the same order, as each file read
# alone (or on one thread), on every run.
set -u
tarnock=$(realpath "$1")
gen=$(realpath "$(dirname "$0")/../../scripts/gen-vb-tree.py")
source "$(dirname "$0")/../support/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

args=()
for i in $(seq -w 0 59); do
    printf 'Public Sub S%s()\r\n  x = %s\r\nEnd Sub\r\nPrivate Const C%s = 1\r\n' "$i" "$i" "$i" >"f$i.bas"
    args+=("f$i.bas")
    [ "$i" = 10 ] && args+=(gone.bas)
    [ "$i" = 30 ] && args+=(b.bas)
done
# A line too long in one file, a binary file and a missing one among them.
{
    printf 'Sub Long()\r\n  s = "'
    head -c 70000 /dev/zero | tr '\0' a
    printf '"\r\nEnd Sub\r\n'
} >>f20.bas
printf 'MZ\0\0Sub Hidden()\r\n' >b.bas

# What each file gives read alone.
: >alone.out
: >alone.err
for f in "${args[@]}"; do
    "$tarnock" tags -o - "$f" 2>>alone.err | grep -av '^!_TAG_' >>alone.out
done

for run in 1 2 3 4 5; do
    "$tarnock" tags -o - "${args[@]}" >many.out 2>many.err
    check "tags over many files: exit status, run $run" 2 "" -- bash -c "exit $?"
    check "tags over many files: messages in the files' order, run $run" 0 "$(cat alone.err)" -- \
        cat many.err
    check "tags over many files: every tag, run $run" 0 "$(LC_ALL=C sort alone.out)" -- \
        bash -c "grep -av '^!_TAG_' many.out | LC_ALL=C sort"
    "$tarnock" xref --by-name "${args[@]}" >xref.$run 2>xref.err
    check "xref over many files: exit status, run $run" 2 "" -- bash -c "exit $?"
    check "xref over many files: messages in the files' order, run $run" 0 "$(cat alone.err)" -- \
        cat xref.err
    check "xref over many files: the same on every run, run $run" 0 "" -- cmp xref.1 xref.$run
done
# The bound xref reads its files on threads too: the same messages, in the
# files' order, and the same bytes as on one thread.
"$tarnock" xref -j1 "${args[@]}" >bound.one 2>bound.err
check "bound xref over many files: exit status on one thread" 2 "" -- bash -c "exit $?"
check "bound xref over many files: the missing and binary files reported in order" 0 \
    "$(grep -v 'longer than' alone.err)" -- cat bound.err
for run in 1 2 3; do
    "$tarnock" xref -j8 "${args[@]}" >bound.eight 2>bound.err8
    check "bound xref over many files: exit status, run $run" 2 "" -- bash -c "exit $?"
    same_bytes "bound xref over many files: output, run $run" bound.one -- cat bound.eight
    same_bytes "bound xref over many files: messages, run $run" bound.err -- cat bound.err8
done
check "xref over many files: each procedure defined in its file" 0 \
    "$(for i in $(seq -w 0 59); do printf 'f%s.bas:1:12: sub, module f%s, public\n' "$i" "$i"; done)" -- \
    bash -c "grep -A1 '^S[0-9]*: ' xref.1 | grep -v '^S\|^--'"
check "tags over many files: one procedure a file" 0 60 -- bash -c "grep -c '^S[0-9]*	' alone.out"
check "tags over many files: the missing, long and binary files reported" 0 "3" -- \
    bash -c "wc -l <alone.err"

# find over a tree of many files: one thread and eight give the same bytes.
mkdir -p tree/a tree/b/c
for i in $(seq -w 0 299); do
    d=tree/a
    [ $((10#$i % 3)) = 1 ] && d=tree/b
    [ $((10#$i % 3)) = 2 ] && d=tree/b/c
    printf 'Sub P%s(i As Long)\r\n  Total = Total + i%% \x27 i\r\n  s = "i"\r\nEnd Sub\r\n' "$i" >"$d/m$i.bas"
done
cp f20.bas tree/b/long.bas
printf 'MZ\0\0 i = 1\r\n' >tree/b/c/bin.bas
# A file larger than what a worker keeps, searched in its turn.
for i in $(seq 1 40000); do printf '  Total = i + %s\r\n' "$i"; done >tree/a/big.bas
for opts in "" "-c" "-l" "--column --comments --strings" "--json"; do
    "$tarnock" find -j1 $opts i tree gone.bas >one.out 2>one.err
    one=$?
    for run in 1 2 3; do
        "$tarnock" find -j8 $opts i tree gone.bas >eight.out 2>eight.err
        check "find over many files $opts: exit status, run $run" "$one" "" -- bash -c "exit $?"
        same_bytes "find over many files $opts: output, run $run" one.out -- cat eight.out
        same_bytes "find over many files $opts: messages, run $run" one.err -- cat eight.err
    done
done
check "find over many files: every file found" 0 302 -- bash -c "$tarnock find -l -j8 i tree 2>/dev/null | wc -l"
# xref and tags over generated trees (one shaped like a copied Windows
# application too), whose names the threads take into the index at once: one
# thread and eight give the same bytes, on every run.
python3 "$gen" tree gen/tree --lines 60000 --files 120 --seed 1 >/dev/null 2>&1
python3 "$gen" tree gen/win --lines 60000 --files 120 --seed 3 --windows >/dev/null 2>&1
for shape in tree win; do
    for cmd in "xref" "xref --defs --keywords --designer" "xref --json" "tags -o - --locals"; do
        $tarnock $cmd -j1 gen/$shape >one.out 2>one.err
        one=$?
        check "$cmd over a generated $shape: exit status with one thread" 0 "" -- bash -c "exit $one"
        check "$cmd over a generated $shape: a full output" 0 yes -- \
            bash -c "[ \$(wc -l <one.out) -gt 2000 ] && echo yes"
        for run in 1 2 3; do
            $tarnock $cmd -j8 gen/$shape >eight.out 2>eight.err
            check "$cmd over a generated $shape: exit status, run $run" "$one" "" -- bash -c "exit $?"
            same_bytes "$cmd over a generated $shape: output, run $run" one.out -- cat eight.out
            same_bytes "$cmd over a generated $shape: messages, run $run" one.err -- cat eight.err
        done
    done
done
finish
