#!/usr/bin/env bash
# tarnock tags over many files, read on several threads: the same tags and the
# same messages, in the same order, as each file read alone, on every run.
set -u
tarnock=$(realpath "$1")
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
    "$tarnock" xref "${args[@]}" >xref.$run 2>xref.err
    check "xref over many files: exit status, run $run" 2 "" -- bash -c "exit $?"
    check "xref over many files: messages in the files' order, run $run" 0 "$(cat alone.err)" -- \
        cat xref.err
    check "xref over many files: the same on every run, run $run" 0 "" -- cmp xref.1 xref.$run
done
check "xref over many files: each procedure defined in its file" 0 \
    "$(for i in $(seq -w 0 59); do printf 'f%s.bas:1:12: sub, module f%s, public\n' "$i" "$i"; done)" -- \
    bash -c "grep -A1 '^S[0-9]*: ' xref.1 | grep -v '^S\|^--'"
check "tags over many files: one procedure a file" 0 60 -- bash -c "grep -c '^S[0-9]*	' alone.out"
check "tags over many files: the missing, long and binary files reported" 0 "3" -- \
    bash -c "wc -l <alone.err"
finish
