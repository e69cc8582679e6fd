#!/usr/bin/env bash
# The tarnock command's BASIC subcommands: strip, statements, words, find,
# xref.
set -u
tarnock=$1
examples=$2
source "$(dirname "$0")/../support/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

stdout_only() { "$@" 2>/dev/null; }

printf 'x = 1 '"'"' note\r\n'"'"' all comment\r\nrem\r\nrem x\r\nprint "it'"'"'s": y = 2 rem z\r\n\tz = 3\r\n' >"$work/a.bas"

# strip: a null result is an empty line; CR before LF is dropped.
check "strip" 0 'x = 1


'"
print \"it's\": y = 2
"$'\t'"z = 3" -- "$tarnock" strip "$work/a.bas"
check "strip from stdin" 0 'a
b' -- bash -c "printf 'a '\"'\"'c\nb' | '$tarnock' strip"
check "strip -" 0 'q' -- bash -c "printf 'q\n' | '$tarnock' strip -"

# statements
check "statements" 0 "$work/a.bas:1:1: x = 1
$work/a.bas:3:1: rem
$work/a.bas:5:1: print \"it's\"
$work/a.bas:5:2: y = 2
$work/a.bas:6:1: "$'\t'"z = 3" -- "$tarnock" statements "$work/a.bas"
check "statements --count" 0 "$work/a.bas:1: 1
$work/a.bas:2: 0
$work/a.bas:3: 1
$work/a.bas:4: 0
$work/a.bas:5: 2
$work/a.bas:6: 1" -- "$tarnock" statements --count "$work/a.bas"
# The two routines differ on a one-character first statement.
check "statements and --count differ" 0 '-:1:1: a
-:1:2: b
-:1: 1' -- bash -c "printf 'a:b\n' | '$tarnock' statements; printf 'a:b\n' | '$tarnock' statements --count"
check "statements many colons" 0 "$(for i in $(seq 1 300); do echo "-:1:$i: s$i"; done)" -- \
    bash -c "for i in \$(seq 1 300); do printf 's%d:' \$i; done | '$tarnock' statements"

# Element numbers end at 32767: the rest of such a line is reported.
{ printf 'a:%.0s' $(seq 32767); printf 'a\n'; } >"$work/many.bas"
check "statements beyond 32767" 1 "32767 $work/many.bas:1:32767: a
$work/many.bas:1: more than 32767 statements" -- bash -c "'$tarnock' statements '$work/many.bas' 2>'$work/err' | awk 'END { print NR, \$0 }'; rc=\${PIPESTATUS[0]}; cat '$work/err'; exit \$rc"

# words: the column of each word's first byte.
check "words" 0 "$work/a.bas:1:1: x
$work/a.bas:1:5: 1
$work/a.bas:5:1: print
$work/a.bas:5:7: \"it's\"
$work/a.bas:5:15: y
$work/a.bas:5:19: 2
$work/a.bas:6:2: z
$work/a.bas:6:6: 3" -- "$tarnock" words "$work/a.bas"
check "words leading point" 0 '-:1:1: x
-:1:5: .5
-:1:10: 1.25' -- bash -c "printf 'x = .5 + 1.25\n' | '$tarnock' words"

# find: 0 found, 1 not found, 2 error.
check "find" 0 "$work/a.bas:5: print \"it's\": y = 2 rem z" -- "$tarnock" find PRINT "$work/a.bas"
check "find after a delimiter only" 1 '' -- bash -c "printf 'xprint\na.print\n' | '$tarnock' find print"
check "find in two files" 0 "$work/a.bas:5: print \"it's\": y = 2 rem z
$work/a.bas:6: "$'\t'"z = 3
-:1: (z)" -- bash -c "printf '(z)\n' | '$tarnock' find Z '$work/a.bas' -"
check "find missing file" 2 "tarnock: $work/none: No such file or directory" -- \
    "$tarnock" find x "$work/a.bas" "$work/none"
check "find missing file writes nothing" 0 '' -- bash -c "'$tarnock' find x '$work/a.bas' '$work/none' 2>/dev/null; true"

# A line over 65535 bytes is reported and left out; the rest is done.
{ printf "a ' b\n"; head -c 65536 /dev/zero | tr '\0' x; printf '\nc\n'; } >"$work/long.bas"
check "strip line over 65535 bytes" 1 "a
c
$work/long.bas:2: line longer than 65535 bytes" -- bash -c "'$tarnock' strip '$work/long.bas' 2>'$work/err'; rc=\$?; cat '$work/err'; exit \$rc"
check "find line over 65535 bytes" 2 "$work/long.bas:3: c" -- stdout_only "$tarnock" find c "$work/long.bas"
check "xref line over 65535 bytes" 1 "a 1 $work/long.bas:1
c 1 $work/long.bas:3" -- stdout_only "$tarnock" xref "$work/long.bas"
# A line of 65535 bytes is served in full.
{ head -c 65530 /dev/zero | tr '\0' x; printf " ' z\n"; } >"$work/longest.bas"
check "strip 65535-byte line" 0 "65530" -- bash -c "'$tarnock' strip '$work/longest.bas' | awk '{ print length }'"

# xref: names only, grouped without regard to case, sorted; directories
# walked for BASIC sources in a stable order.
mkdir -p "$work/tree/sub/deeper" "$work/tree/b"
printf 'Total = Total + 1: PRINT total\r\nx$ = "Total" '"'"' Total\r\n' >"$work/tree/main.bas"
printf 'n& = &H1F + .5 + 12 + 1.5E+3\nrem Total\nprint x\n' >"$work/tree/sub/deeper/Part.BAS"
printf 'Total\n' >"$work/tree/b/form.Frm"
printf 'ignored\n' >"$work/tree/notes.txt"
printf 'ignored\n' >"$work/tree/b/x.bas.bak"
for e in cls ctl vb vbs bi; do printf 'in_%s\n' "$e" >"$work/tree/sub/m.$e"; done
check "xref" 0 "in_bi 1 $work/tree/sub/m.bi
in_cls 1 $work/tree/sub/m.cls
in_ctl 1 $work/tree/sub/m.ctl
in_vb 1 $work/tree/sub/m.vb
in_vbs 1 $work/tree/sub/m.vbs
n 1 $work/tree/sub/deeper/Part.BAS:1
PRINT 2 $work/tree/main.bas:1 $work/tree/sub/deeper/Part.BAS:3
Total 4 $work/tree/b/form.Frm:1 $work/tree/main.bas:1
x 2 $work/tree/main.bas:2 $work/tree/sub/deeper/Part.BAS:3" -- \
    bash -c "'$tarnock' xref '$work/tree' | sed -e 's/\(m\.[a-z]*\):1/\1/'"
check "xref file and directory" 0 "print 1 -:1
Total 1 $work/tree/b/form.Frm:1" -- bash -c "printf 'print\n' | '$tarnock' xref '$work/tree/b' -"
check "xref missing path" 2 "tarnock: $work/none: No such file or directory" -- \
    "$tarnock" xref "$work/tree" "$work/none"
mkdir -p "$work/empty"
check "xref directory without sources" 0 '' -- "$tarnock" xref "$work/empty"
check "xref --json empty" 0 '{"names": []}' -- "$tarnock" xref --json "$work/empty"

# --json: Windows-1252 bytes as UTF-8, the five undefined ones as C1 controls.
printf 'R\xe9sum\xe9 = "\x80": a\xc9\n\xe9t\xe9\n' >"$work/w.bas"
check "xref --json" 0 '{"names": [
  {"name": "aÉ", "count": 1, "places": [{"file": "'"$work"'/w.bas", "line": 1}]},
  {"name": "Résumé", "count": 1, "places": [{"file": "'"$work"'/w.bas", "line": 1}]},
  {"name": "été", "count": 1, "places": [{"file": "'"$work"'/w.bas", "line": 2}]}
]}' -- "$tarnock" xref --json "$work/w.bas"
mkdir -p "$work/q\"uote"
printf 'z\n' >"$work/q\"uote/f"$'\x81\x8d\x80\x9f'.bas
check "xref --json file names" 0 '{"names": [
  {"name": "z", "count": 1, "places": [{"file": "'"$work"'/q\"uote/f\u0081\u008d€Ÿ.bas", "line": 1}]}
]}' -- bash -c "'$tarnock' xref --json '$work/q\"uote' | sed -e \$'s/\\xc2\\x81/\\\\\\\\u0081/; s/\\xc2\\x8d/\\\\\\\\u008d/'"

# The examples of the project.
check "xref examples" 0 "MaxItems 3 $examples/inventory.bas:4 $examples/inventory.bas:6" -- \
    bash -c "'$tarnock' xref '$examples' | grep '^MaxItems '"
for c in strip statements words; do
    check "$c examples" 0 '' -- bash -c "'$tarnock' $c '$examples/report.bas' >/dev/null"
done

finish
