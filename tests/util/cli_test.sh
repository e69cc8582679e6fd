#!/usr/bin/env bash
# The tarnock command's utility subcommands: expand, fields, diskroom.
set -u
tarnock=$1
source "$(dirname "$0")/../support/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# expand: each tab is N spaces wherever it stands; each line keeps its end.
printf 'a\tb\r\nab\tc\n\t\tx\nplain\n\n' >"$work/tabs.bas"
check "expand default width" 0 'a    b'$'\r''
ab    c
        x
plain' -- "$tarnock" expand "$work/tabs.bas"
check "expand -w 1" 0 'a b'$'\r''
ab c
  x
plain' -- "$tarnock" expand -w 1 "$work/tabs.bas"
check "expand -w 0 from stdin" 0 'ab
abc
x' -- bash -c "printf 'a\tb\nab\tc\n\t\tx' | '$tarnock' expand -w 0 -"
check "expand negative width leaves lines as they are" 0 "$(printf 'a\tb')" -- \
    bash -c "printf 'a\tb\n' | '$tarnock' expand -w -3"
check "expand two files" 0 'x  y
z' -- bash -c "printf 'x\ty\n' >'$work/1'; printf 'z\n' >'$work/2'; '$tarnock' expand -w 2 '$work/1' '$work/2'"
check_usage "expand bad width" 'tarnock: expand: -w: not a 16-bit integer: four' -- \
    "$tarnock" expand -w four "$work/tabs.bas"
check "expand missing file" 2 "tarnock: $work/none: No such file or directory
x y" -- bash -c "printf 'x\ty\n' | '$tarnock' expand -w 1 '$work/none' -"
expected=$(dirname "$0")/../basic/expected
same_bytes "expand keeps CRLF" "$expected/orders.expand" -- "$tarnock" expand "$(dirname "$0")/../../examples/orders.bas"
check "expand keeps the byte-order mark and a last line without end" 0 "$(printf '\357\273\277 x\r\n y' | od -An -c)" -- \
    bash -c "printf '\357\273\277\tx\r\n\ty' | '$tarnock' expand -w 1 | od -An -c"
{ printf 'a\tb\n'; head -c 65536 /dev/zero | tr '\0' 'x'; printf '\nc\td\n'; } >"$work/long.bas"
# Written unchanged, so that the lines after it keep their numbers.
check "expand line over 65535 bytes" 1 "a    b
65536
c    d
$work/long.bas:2: line longer than 65535 bytes" -- bash -c "'$tarnock' expand '$work/long.bas' 2>'$work/err' | awk '{ print (length > 100 ? length : \$0) }'; rc=\${PIPESTATUS[0]}; cat '$work/err'; exit \$rc"
# A result over 65535 bytes is handed back as the line came.
check "expand result over 65535 bytes" 0 "$(printf '\t\t\t' | od -An -c)" -- \
    bash -c "printf '\t\t\t\n' | '$tarnock' expand -w 32767 | head -c 3 | od -An -c"

# Many lines: every one is served (the tool changes hosts between batches).
for i in $(seq 1 3000); do printf '%d\t%d,x\n' "$i" "$i"; done >"$work/many.bas"
check "expand many lines" 0 "3000 $(printf '3000 3000,x' | md5sum | cut -c1-8)" -- \
    bash -c "'$tarnock' expand -w 1 '$work/many.bas' | awk 'END { print NR }' | tr '\n' ' ';
             '$tarnock' expand -w 1 '$work/many.bas' | tail -n 1 | tr -d '\n' | md5sum | cut -c1-8"
check "fields many lines" 0 '1025
1025
x
9000' -- bash -c "'$tarnock' fields -d '\t,' <'$work/many.bas' | awk 'END { print NR } NR >= 3073 && NR <= 3075'"

# fields: one field a line, from TEXT or from each line of standard input.
check "fields of TEXT" 0 'key
value
 x
y' -- "$tarnock" fields -d '=;' 'key=value; x=y'
check "fields with escapes" 0 'a
b c' -- "$tarnock" fields -d '\t' 'a\tb c\t'
check "fields only delimiters" 0 '' -- "$tarnock" fields -d , ',,,'
check "fields from stdin" 0 'a
b
c
d' -- bash -c "printf 'a,b\r\n,,,\n\nc,,d,\n' | '$tarnock' fields -d ,"
check_usage "fields empty delimiters" 'tarnock: fields: -d: no delimiters' -- "$tarnock" fields -d '' abc
check_usage "fields bad escape" 'tarnock: fields: -d: unknown escape \q' -- "$tarnock" fields -d '\q' abc
check "fields long text" 0 "$(printf '%s\n' 40000 1)" -- \
    bash -c "'$tarnock' fields -d , \"\$(head -c 40000 /dev/zero | tr '\0' a),b\" | awk '{ print length }'"

# diskroom: C is /, @ the current directory; other drives are unmapped.
room_of() { # the built-in query's answer for a directory, from stat -f
    local a s
    read -r a s < <(stat -f -c '%a %S' "$1")
    local clusters=$((a * s / 32768))
    ((clusters > 65535)) && clusters=65535
    echo $((clusters * 32768))
}
check_room() { # check_room NAME DIRECTORY -- COMMAND...
    local name=$1 dir=$2
    shift 3
    local before got after
    before=$(room_of "$dir")
    got=$("$@")
    after=$(room_of "$dir")
    local lo=$before hi=$after
    ((lo > hi)) && { lo=$after; hi=$before; }
    if ! [[ "$got" =~ ^[0-9]+$ ]] || ((got < lo || got > hi)); then
        echo "FAIL $name: $got, not within $lo .. $hi"
        failures=$((failures + 1))
    fi
}
check_room "diskroom C" / -- "$tarnock" diskroom 'C:\DATA'
check_room "diskroom c" / -- "$tarnock" diskroom c
check_room "diskroom @" . -- "$tarnock" diskroom @
check_room "diskroom mapped drive" "$work" -- "$tarnock" diskroom --drive "e=$work" 'E:\'
check "diskroom unmapped drive" 0 0 -- "$tarnock" diskroom 'D:\'
check "diskroom no drive" 0 0 -- "$tarnock" diskroom '\\srv\share'
check "diskroom empty path" 0 0 -- "$tarnock" diskroom ''
check "diskroom missing directory" 0 0 -- "$tarnock" diskroom --drive "Q=$work/none" Q
check_usage "diskroom empty directory" 'tarnock: diskroom: --drive: not LETTER=DIRECTORY: C=' -- \
    "$tarnock" diskroom --drive C= C
check_usage "diskroom bad mapping" 'tarnock: diskroom: --drive: not LETTER=DIRECTORY: 1=/' -- \
    "$tarnock" diskroom --drive 1=/ C

# call reaches the new exports, FINDEXACT with an array.
# (The order of the printed arguments is the frame's; only the lines count.)
out=$("$tarnock" call FINDEXACT 2 3 green --element red --element green --element blue \
      --element green --element '' 2>&1)
for line in 'start: 2' 'count: 1' 'list(3): "green"' 'list(4): ""'; do
    if ! grep -qxF "$line" <<<"$out"; then
        echo "FAIL call FINDEXACT: no line '$line' in:"
        echo "$out"
        failures=$((failures + 1))
    fi
done
check "call PARSESTRING" 0 'PARSESTRING(int16* position, HostString text, HostString delimiters)
result: " b"
position: 6' -- "$tarnock" call PARSESTRING 3 'a, b;z' ',;'
check "call EXPANDTABS no tab" 0 'EXPANDTABS(HostString line, int16* width)
result: "ab" (the handle of line)
width: 4' -- "$tarnock" call EXPANDTABS ab 4

finish
