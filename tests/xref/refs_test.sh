#!/usr/bin/env bash
# tarnock refs and def on the examples: same-named Private procedures of two
# forms and a module each keep their own uses, byte for byte as expected.
set -u
tarnock=$(realpath "$1")
examples=$2
expected=$(realpath "$3")
source "$(dirname "$0")/../support/check.sh"
cd "$(dirname "$examples")"
ex=$(basename "$examples")

run() {
    for place in frmLeft.frm:20:13 frmRight.frm:20:13 modCount.bas:12:13 frmLeft.frm:16:5 \
        modCount.bas:5:8 frmLeft.frm:7:19 frmLeft.frm:4:27 frmLeft.frm:24:13 modCount.bas:7:12; do
        echo "\$ tarnock refs $ex/twins/$place"
        "$tarnock" refs "$ex/twins/$place"
        echo "[$?]"
    done
    for place in frmLeft.frm:17:5 frmLeft.frm:17:14 frmLeft.frm:17:23 \
        modCount.bas:13:5 modCount.bas:13:11; do
        echo "\$ tarnock def $ex/twins/$place"
        "$tarnock" def "$ex/twins/$place"
        echo "[$?]"
    done
    echo "\$ tarnock refs --json $ex/twins/frmRight.frm:20:13 $ex/twins/Twins.vbp"
    "$tarnock" refs --json "$ex/twins/frmRight.frm:20:13" "$ex/twins/Twins.vbp"
    echo "[$?]"
}
same_bytes "refs and def on the examples, byte for byte" "$expected" -- run
check "refs: no name at the place" 1 "tarnock: $ex/twins/frmLeft.frm:3:1: no name there" -- \
    "$tarnock" refs "$ex/twins/frmLeft.frm:3:1"
check_usage "refs: not a place" "tarnock: refs: $ex/twins/frmLeft.frm: not FILE:LINE:COLUMN" -- \
    "$tarnock" refs "$ex/twins/frmLeft.frm"
check "refs: a file that is not there" 2 "tarnock: $ex/twins/none.bas: No such file or directory
tarnock: $ex/twins/none.bas: not read" -- "$tarnock" refs "$ex/twins/none.bas:1:1" "$ex/twins"
finish
