#!/usr/bin/env bash
# The tarnock command's frame subcommands: exports, call, and their errors.
set -u
tarnock=$1
source "$(dirname "$0")/../support/check.sh"

check_line "exports header" '^TARNOCK: FENTRALOM Support Library$' -- "$tarnock" exports
check_line "exports WEP" '^ +1 +WEP +int16 +int16 reason$' -- "$tarnock" exports
check_line "exports SETUSERCOUNT" '^ +15 +SETUSERCOUNT +int16 +int16\* change$' -- "$tarnock" exports

check "call by name" 0 'SETUSERCOUNT(int16* change)
result: 5
change: 5' -- "$tarnock" call SETUSERCOUNT 5
check "call by ordinal" 0 'WEP(int16 reason)
result: 1' -- "$tarnock" call 1 -7
check "negative after --" 0 'SETUSERCOUNT(int16* change)
result: -3
change: -3' -- "$tarnock" call SETUSERCOUNT -- -3
check "16-bit pattern" 0 'SETUSERCOUNT(int16* change)
result: -1
change: -1' -- "$tarnock" call SETUSERCOUNT 65535

check "unknown export" 2 'tarnock: call: no export named or numbered wep' -- "$tarnock" call wep 1
check "unknown ordinal" 2 'tarnock: call: no export named or numbered 99' -- "$tarnock" call 99
check "too many arguments" 2 'tarnock: call: WEP takes 1 argument (int16 reason), 2 given' -- \
    "$tarnock" call WEP 1 2
check "too few arguments" 2 'tarnock: call: SETUSERCOUNT takes 1 argument (int16* change), 0 given' -- \
    "$tarnock" call SETUSERCOUNT
check "not an integer" 2 'tarnock: call: change: not a 16-bit integer: 1x' -- \
    "$tarnock" call SETUSERCOUNT 1x
check "out of range" 2 'tarnock: call: change: not a 16-bit integer: 65536' -- \
    "$tarnock" call SETUSERCOUNT 65536
check "no subcommand" 2 'tarnock: A subcommand is required' -- "$tarnock"
check_line "version" '^tarnock [0-9]+\.[0-9]+\.[0-9]+$' -- "$tarnock" --version
check_line "help" 'exports' -- "$tarnock" --help

# String arguments take C escapes; results print quoted, the null handle as null.
if "$tarnock" exports | grep -qE ' NOCOMMENT '; then
    check "escapes and quoting" 0 'NOCOMMENT(HostString line)
result: "a\tb\0\xE9\\\"\""' -- "$tarnock" call NOCOMMENT 'a\tb\0\xe9\\""  '"'"' note'
    check "null result" 0 'NOCOMMENT(HostString line)
result: null' -- "$tarnock" call NOCOMMENT "' note"
    check "bad escape" 2 'tarnock: call: line: unknown escape \q' -- "$tarnock" call NOCOMMENT 'a\q'
    check "bad hex escape" 2 'tarnock: call: line: \x takes two hexadecimal digits' -- \
        "$tarnock" call NOCOMMENT 'a\x4'
    long=$(head -c 65536 /dev/zero | tr '\0' a)
    check "string too long" 2 'tarnock: call: line: string longer than 65535 bytes' -- \
        "$tarnock" call NOCOMMENT "$long"
fi
if "$tarnock" exports | grep -qE ' FINDEXACT '; then
    check "array argument" 0 'FINDEXACT(HostArray list, int16* start, int16* count, HostString sought)
list(1): "red"
list(2): "green"
list(3): "blue"
start: 1
count: 2' -- "$tarnock" call FINDEXACT --lower-bound 1 --element red --element green \
        --element blue 1 3 blue
fi

finish
