#!/usr/bin/env bash
# The tarnock command's BASIC subcommands: strip, statements, words, find,
# and what every line command shares (input, output, failures).
set -u
tarnock=$1
examples=$2
expected=$(dirname "$0")/expected
source "$(dirname "$0")/../support/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

stdout_only() { "$@" 2>/dev/null; }
stderr_only() { "$@" 2>&1 >/dev/null; }

printf 'x = 1 '"'"' note\r\n'"'"' all comment\r\nrem\r\nrem x\r\nprint "it'"'"'s": y = 2 rem z\r\n\tz = 3\r\n' >"$work/a.bas"

# ---- strip: line ends kept, continued comments ---------------------------------

same_bytes "strip keeps CRLF" "$expected/orders.strip" -- "$tarnock" strip "$examples/orders.bas"
check "strip each line end" 0 ' a \r \n b \n c' -- \
    bash -c "printf 'a '\"'\"'x\r\nb\nc '\"'\"'y' | '$tarnock' strip | od -An -c | tr -s ' ' | sed 's/ *$//'"
check "strip null results are empty lines" 0 'x = 1


'"
print \"it's\": y = 2
"$'\t'"z = 3" -- bash -c "'$tarnock' strip '$work/a.bas' | tr -d '\r'"
# A comment that ends in " _" goes on; code that ends in " _" does not make
# a comment of the next line; --physical reads one line at a time.
printf "a = 1 ' note _\nb = 2 _\n\t' c _\nd = 3\ne = 4 _\nf ' g\n" >"$work/cont.bas"
check "strip continued comment" 0 'a = 1



e = 4 _
f' -- "$tarnock" strip "$work/cont.bas"
check "strip --physical" 0 'a = 1
b = 2 _
'$'\t''
d = 3
e = 4 _
f' -- "$tarnock" strip --physical "$work/cont.bas"
# A byte-order mark is written back, not read as text.
check "strip keeps the byte-order mark" 0 "$(printf '\357\273\277x = 1\n' | od -An -c)" -- \
    bash -c "printf '\357\273\277x = 1 '\"'\"' c\n' | '$tarnock' strip | od -An -c"
check "strip from stdin" 0 'q' -- bash -c "printf 'q\n' | '$tarnock' strip -"
check "strip --utf8" 0 "$(printf 'R\303\251sum\303\251 = "\342\202\254"\n' | od -An -tx1)" -- \
    bash -c "printf 'R\351sum\351 = \"\200\" '\"'\"' \237\n' | '$tarnock' strip --utf8 | od -An -tx1"

# ---- statements and words: logical lines, reported where they stand -------------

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
printf 'If a Then _\r\n  b = 1: c = _\r\n  2\r\nd\r\n' >"$work/joined.bas"
check "statements of a continued line" 0 "$work/joined.bas:1:1: If a Then   b = 1
$work/joined.bas:2:2: c =   2
$work/joined.bas:4:1: d" -- "$tarnock" statements "$work/joined.bas"
check "statements --count of a continued line" 0 "$work/joined.bas:1: 2
$work/joined.bas:4: 1" -- "$tarnock" statements --count "$work/joined.bas"
check "statements --physical" 0 "$work/joined.bas:1:1: If a Then _
$work/joined.bas:2:1: b = 1
$work/joined.bas:2:2: c = _
$work/joined.bas:3:1: 2" -- bash -c "'$tarnock' statements --physical '$work/joined.bas' | head -n 4"
# Every statement of a line of 32768 statements.
{ printf 'a:%.0s' $(seq 32767); printf 'a\n'; } >"$work/many.bas"
check "statements beyond 32767" 0 "32768 $work/many.bas:1:32768: a" -- \
    bash -c "'$tarnock' statements '$work/many.bas' | awk 'END { print NR, \$0 }'"

check "words" 0 "$work/a.bas:1:1: x
$work/a.bas:1:5: 1
$work/a.bas:5:1: print
$work/a.bas:5:7: \"it's\"
$work/a.bas:5:15: y
$work/a.bas:5:19: 2
$work/a.bas:6:2: z
$work/a.bas:6:6: 3" -- "$tarnock" words "$work/a.bas"
check "words of a continued line" 0 "$work/joined.bas:1:1: If
$work/joined.bas:1:4: a
$work/joined.bas:1:6: Then
$work/joined.bas:2:3: b
$work/joined.bas:2:7: 1
$work/joined.bas:2:10: c
$work/joined.bas:3:3: 2
$work/joined.bas:4:1: d" -- "$tarnock" words "$work/joined.bas"
# The words of a continued comment are not words.
check "words after a continued comment" 0 "$work/cont.bas:1:1: a
$work/cont.bas:1:5: 1
$work/cont.bas:5:1: e
$work/cont.bas:5:5: 4
$work/cont.bas:6:1: f" -- "$tarnock" words "$work/cont.bas"
check "words skip the byte-order mark" 0 '-:1:1: x' -- bash -c "printf '\357\273\277x\n' | '$tarnock' words"

# ---- find: whole names in code, as grep prints them ------------------------------

printf 'R\xe9sum\xe9$ = "a\tb": x = R\xe9sum\xe9$\n' >"$work/w.bas"

check "find any case" 0 '-:1:ABC = a' -- bash -c "printf 'ABC = a\n' | '$tarnock' find abc"
check "find whole words, members, suffixes" 0 '-:1:x = ADODB.DataTypeEnum.adBigInt
-:3:adBigInt% = 1' -- bash -c "printf 'x = ADODB.DataTypeEnum.adBigInt\nadBigInts = xadBigInt\nadBigInt%% = 1\n' |
    '$tarnock' find ADBIGINT"
check "find --column" 0 '-:1:4:rs!Total = Total$' -- bash -c "printf 'rs!Total = Total\$\n' | '$tarnock' find --column total"
check "find not in literals or comments" 1 '' -- \
    bash -c "printf 'a = \"x\" '\"'\"' x\nb = 1 rem x\n' | '$tarnock' find x"
check "find --strings --comments" 0 '-:1:a = "x" '"'"' x
-:2:b = 1: rem x' -- \
    bash -c "printf 'a = \"x\" '\"'\"' x\nb = 1: rem x\n' | '$tarnock' find --strings x; printf 'b = 1: rem x\n' | '$tarnock' find --comments x | sed 's/^-:1/-:2/'"
check "find in a continued comment" 0 "$examples/orders.bas:9:"$'\t'"PRINT Customer\$; TAB(20); _" -- \
    "$tarnock" find print "$examples/orders.bas"
check "find --comments in a continued comment" 0 "$examples/orders.bas:17:8:"$'\t'"here: PRINT USING does it" -- \
    bash -c "'$tarnock' find --comments --column print '$examples/orders.bas' | tail -n 1"
check "find at the physical line" 0 "$examples/orders.bas:11:20:"$'\t'"                  Discount#)   ' at most 2 decimals" -- \
    bash -c "'$tarnock' find --column discount '$examples/orders.bas' | sed -n 4p"
check "find prints continued lines as they stand" 0 '-:1:x = 1 _
-:2:  + x _' -- bash -c "printf 'x = 1 _\n  + x _' | '$tarnock' find x"
# A name typed in UTF-8 stands for its Windows-1252 bytes; only ASCII folds.
check "find a UTF-8 name" 1 "$work/w.bas:1:"$'R\xe9sum\xe9$ = "a\tb": x = R\xe9sum\xe9$' -- \
    bash -c "'$tarnock' find 'Résumé' '$work/w.bas'; '$tarnock' find 'RÉSUMÉ' '$work/w.bas'"
check_usage "find bad name" 'tarnock: find: NAME: not a name: a.b' -- "$tarnock" find a.b "$work/a.bas"

# -c, -l, --json; directories walked; 0 found, 1 not found, 2 error.
check "find -c" 0 "$examples/inventory.bas:2
$examples/orders.bas:0
$examples/report.bas:0" -- "$tarnock" find -c MaxItems "$examples/inventory.bas" "$examples/orders.bas" "$examples/report.bas"
check "find -l in a directory" 0 "$examples/inventory.bas
$examples/orders.bas" -- "$tarnock" find -l qty "$examples"
check "find --json" 0 '{"file": "'"$work"'/w.bas", "line": 1, "column": 1, "text": "Résumé$ = \"a\u0009b\": x = Résumé$"}
{"file": "'"$work"'/w.bas", "line": 1, "column": 22, "text": "Résumé$ = \"a\u0009b\": x = Résumé$"}' -- \
    "$tarnock" find --json $'R\xe9sum\xe9' "$work/w.bas"
check "find missing file between two" 2 "$work/a.bas:1:x = 1 ' note
tarnock: $work/none: No such file or directory
$work/w.bas:1:"$'R\xe9sum\xe9$ = "a\tb": x = R\xe9sum\xe9$' -- \
    "$tarnock" find x "$work/a.bas" "$work/none" "$work/w.bas"
check "find a directory given as a file" 2 "tarnock: $work: Is a directory" -- \
    "$tarnock" strip "$work"

# A directory that cannot be read is reported where its files would stand,
# among the files' own messages and lines, on one thread or many; the walk
# goes on. Root reads everything: as root the command runs as nobody.
as_user=()
[ "$(id -u)" = 0 ] && command -v setpriv >/dev/null &&
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
if [ "$(id -u)" != 0 ] || [ ${#as_user[@]} -gt 0 ]; then
    w=$work/walk
    mkdir -p "$w/a" "$w/b" "$w/c/locked" "$w/d"
    want_a= want_d=
    for k in $(seq 10 49); do
        printf 'x = %s\n' "$k" >"$w/a/$k.bas"
        printf 'x = %s\n' "$k" >"$w/d/$k.bas"
        want_a+="$w/a/$k.bas:1:x = $k"$'\n'
        want_d+=$'\n'"$w/d/$k.bas:1:x = $k"
    done
    printf 'x\n' >"$w/a/50.bas"
    printf 'x\n' >"$w/c/5.bas"
    chmod 755 "$work" && chmod -R a+rX "$w" && chmod 000 "$w/a/50.bas" "$w/b" "$w/c/locked"
    for j in 1 8; do
        check "find -j$j: the walk's faults in their place" 2 "${want_a}tarnock: $w/a/50.bas: Permission denied
tarnock: $w/b: Permission denied
$w/c/5.bas:1:x
tarnock: $w/c/locked: Permission denied$want_d" -- "${as_user[@]}" "$tarnock" find -j"$j" x "$w"
    done
    # xref and tags read as the walk goes on: the walk's faults and a missing
    # file named after the directory stand in the same order among the
    # files' own messages (the unreadable a/50.bas, the binary d/bin.bas).
    printf 'MZ\0\0x\n' >"$w/d/bin.bas"
    chmod a+r "$w/d/bin.bas"
    faults="tarnock: $w/a/50.bas: Permission denied
tarnock: $w/b: Permission denied
tarnock: $w/c/locked: Permission denied
tarnock: $w/d/bin.bas: binary file skipped (--text reads it as text)
tarnock: $w/none.bas: No such file or directory"
    for j in 1 8; do
        for c in xref "xref --by-name" "tags -o -"; do
            # shellcheck disable=SC2086
            check "$c -j$j: the walk's faults in their place" 2 "$faults" -- \
                stderr_only "${as_user[@]}" "$tarnock" $c -j"$j" "$w" "$w/none.bas"
        done
    done
    rm "$w/d/bin.bas"
    chmod 755 "$w/b" "$w/c/locked" && chmod 644 "$w/a/50.bas" && chmod 700 "$work"
fi

# ---- binary files ------------------------------------------------------------

printf 'MZ\0\0x = 1\n' >"$work/prog.bin"
printf 'x\n' >"$work/form.frx"
check "find in a binary file" 0 "Binary file $work/prog.bin matches" -- "$tarnock" find x "$work/prog.bin"
check "find in a binary file by name" 0 "Binary file $work/form.frx matches" -- "$tarnock" find x "$work/form.frx"
check "find -c in a binary file" 0 "$work/prog.bin:1" -- "$tarnock" find -c x "$work/prog.bin"
check "strip skips a binary file" 1 "tarnock: $work/prog.bin: binary file skipped (--text reads it as text)
q" -- bash -c "printf 'q\n' | '$tarnock' strip '$work/prog.bin' -"
check "words --text" 0 "$work/prog.bin:1:1: MZ
$work/prog.bin:1:5: x
$work/prog.bin:1:9: 1" -- "$tarnock" words --text "$work/prog.bin"

# ---- long lines --------------------------------------------------------------

# A line over 65535 bytes is reported; strip writes it unchanged, so that the
# later lines keep their numbers; the others leave it out.
{ printf "a ' b\n"; head -c 65536 /dev/zero | tr '\0' x; printf '\nc\n'; } >"$work/long.bas"
check "strip line over 65535 bytes" 1 "a
65536
c
$work/long.bas:2: line longer than 65535 bytes" -- bash -c "'$tarnock' strip '$work/long.bas' 2>'$work/err' | awk '{ print (length > 100 ? length : \$0) }'; rc=\${PIPESTATUS[0]}; cat '$work/err'; exit \$rc"
check "find line over 65535 bytes" 2 "$work/long.bas:3:c" -- stdout_only "$tarnock" find c "$work/long.bas"
# Lines without the name are passed over a block at a time: not a line that
# goes on in the next, nor one too long to read, nor the designer block's.
{ for i in $(seq 1 3000); do printf 'x%d = %d\r\n' "$i" "$i"; done
  printf 'y = 1 _\r\n  + rs\r\n'; head -c 70000 /dev/zero | tr '\0' x; printf '\r\nz = rs\r\n'; } >"$work/pass.bas"
check "find past lines passed over" 2 "$work/pass.bas:3002:  + rs
$work/pass.bas:3004:z = rs
$work/pass.bas:3003: line longer than 65535 bytes" -- \
    bash -c "'$tarnock' find rs '$work/pass.bas' 2>'$work/err' | tr -d '\r'; rc=\${PIPESTATUS[0]}; cat '$work/err'; exit \$rc"
{ printf 'VERSION 5.00\r\nBegin VB.Form rs\r\n'; for i in $(seq 1 2000); do printf '   Caption = "%d"\r\n' "$i"; done
  printf '   Begin VB.Label rs\r\n   End\r\nEnd\r\nAttribute VB_Name = "f"\r\nSub a()\r\n  rs = 1\r\nEnd Sub\r\n'; } >"$work/pass.frm"
check "find past a designer block" 0 "$work/pass.frm:2008:  rs = 1" -- \
    bash -c "'$tarnock' find rs '$work/pass.frm' | tr -d '\r'"
check "find --designer past a designer block" 0 "$work/pass.frm:2
$work/pass.frm:2003
$work/pass.frm:2008" -- bash -c "'$tarnock' find --designer rs '$work/pass.frm' | cut -d: -f2 | sed 's|^|$work/pass.frm:|'"
check "xref line over 65535 bytes" 1 "a: 0 definitions, 1 use
$work/long.bas:1: use
c: 0 definitions, 1 use
$work/long.bas:3: use" -- stdout_only "$tarnock" xref --by-name "$work/long.bas"
# A line longer than the read buffer is written as it came, CRLF and all.
{ printf 'a\r\n'; head -c 3000000 /dev/zero | tr '\0' x; printf '\r\nb '"'"' c\r\n'; } >"$work/huge.bas"
check "strip line longer than the buffer" 1 "$(printf 'a\r\n'; head -c 3000000 /dev/zero | tr '\0' x; printf '\r\nb\r\n' | md5sum)" -- \
    bash -c "{ printf 'a\r\n'; head -c 3000000 /dev/zero | tr '\0' x; '$tarnock' strip '$work/huge.bas' 2>/dev/null | tail -c +3000004 | md5sum; exit \${PIPESTATUS[0]}; }"
# A line of 65535 bytes is served in full.
{ head -c 65530 /dev/zero | tr '\0' x; printf " ' z\n"; } >"$work/longest.bas"
check "strip 65535-byte line" 0 "65530" -- bash -c "'$tarnock' strip '$work/longest.bas' | awk '{ print length }'"
# Continued lines that join to more than 65535 bytes are one long line.
{ for i in 1 2; do head -c 40000 /dev/zero | tr '\0' x; printf ' _\n'; done; printf 'z\ny\n'; } >"$work/longjoin.bas"
check "words logical line over 65535 bytes" 1 "$work/longjoin.bas:4:1: y
$work/longjoin.bas:1: line longer than 65535 bytes" -- bash -c "'$tarnock' words '$work/longjoin.bas' 2>'$work/err'; rc=\$?; cat '$work/err'; exit \$rc"

# ---- output failures, unknown subcommands ---------------------------------------

check "write to a full disk" 2 'tarnock: write error: No space left on device' -- \
    bash -c "'$tarnock' strip '$examples/report.bas' >/dev/full"
for i in $(seq 1 20000); do printf 'x = %d\r\n' "$i"; done >"$work/big.bas"
check "large write to a full disk" 2 'tarnock: write error: No space left on device' -- \
    bash -c "'$tarnock' find x '$work/big.bas' >/dev/full"
# A closed pipe ends the command quietly, as SIGPIPE does, also when the
# signal is ignored.
check "closed pipe" 0 '141 -:1:x = 1' -- \
    bash -c "'$tarnock' find x - <'$work/big.bas' 2>'$work/err' | head -n 1 >'$work/first'; echo \${PIPESTATUS[0]} \$(cat '$work/err' '$work/first' | tr -d '\r')"
check "closed pipe, SIGPIPE ignored" 0 '141' -- \
    bash -c "trap '' PIPE; '$tarnock' strip '$work/big.bas' 2>'$work/err' | head -c 1 >/dev/null; echo \${PIPESTATUS[0]} \$(cat '$work/err')"
check_usage "unknown subcommand" 'tarnock: unknown subcommand: xerf' -- \
    "$tarnock" xerf "$examples"

# Under a memory limit the streaming commands still run in full; running out
# of memory is one line and status 2. (Not under AddressSanitizer, which
# reserves more address space than any such limit.)
if ! nm "$tarnock" 2>/dev/null | grep -q __asan_init; then
    yes "x = y + 1 ' note" | head -c 100000000 >"$work/100mb.bas"
    check "find under a memory limit" 0 '5882353' -- \
        bash -c "ulimit -v 60000; '$tarnock' find -c y '$work/100mb.bas' | cut -d: -f2"
    check "out of memory" 2 'tarnock: out of memory' -- \
        bash -c "ulimit -v 60000; seq -f 'n%.0f = 1' 1 2000000 | '$tarnock' xref --by-name >/dev/null"
    # The bound listing reads on its workers: what they meet is the command's.
    check "out of memory while reading on the workers" 2 'tarnock: out of memory' -- \
        bash -c "ulimit -v 60000; seq -f 'n%.0f = 1' 1 2000000 | '$tarnock' xref -j4 >/dev/null"
fi

# ---- the examples --------------------------------------------------------------

check "examples are CRLF" 0 '0' -- bash -c "awk '!/\r\$/' '$examples'/*.bas '$examples'/lib/* | wc -l"
for c in strip statements words; do
    check "$c examples" 0 '' -- bash -c "'$tarnock' $c '$examples/report.bas' >/dev/null"
done

finish
