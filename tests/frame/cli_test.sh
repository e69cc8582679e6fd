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

check_usage "unknown export" 'tarnock: call: no export named or numbered wep' -- "$tarnock" call wep 1
check_usage "unknown ordinal" 'tarnock: call: no export named or numbered 99' -- "$tarnock" call 99
check_usage "too many arguments" 'tarnock: call: WEP takes 1 argument (int16 reason), 2 given' -- \
    "$tarnock" call WEP 1 2
check_usage "too few arguments" 'tarnock: call: SETUSERCOUNT takes 1 argument (int16* change), 0 given' -- \
    "$tarnock" call SETUSERCOUNT
check_usage "not an integer" 'tarnock: call: change: not a 16-bit integer: 1x' -- \
    "$tarnock" call SETUSERCOUNT 1x
check_usage "out of range" 'tarnock: call: change: not a 16-bit integer: 65536' -- \
    "$tarnock" call SETUSERCOUNT 65536
check_usage "no subcommand" 'tarnock: A subcommand is required' -- "$tarnock"
check_line "version" '^tarnock [0-9]+\.[0-9]+\.[0-9]+$' -- "$tarnock" --version
check_line "help" 'exports' -- "$tarnock" --help
check_usage "unknown option" 'tarnock: The following argument was not expected: --bogus' -- \
    "$tarnock" exports --bogus
# Help names the command tarnock however it was run; help and the version are
# written as every output is.
check_line "help names tarnock" '^Usage: tarnock \[OPTIONS\] SUBCOMMAND$' -- "$tarnock" --help
check_line "subcommand help names tarnock" '^Usage: tarnock call ' -- "$tarnock" call --help
for args in --version --help "call --help"; do
    # shellcheck disable=SC2086 # the words are the arguments
    check "$args to a full disk" 2 'tarnock: write error: No space left on device' -- \
        bash -c "'$tarnock' $args >/dev/full"
done

# String arguments take C escapes; results print quoted, the null handle as null.
if "$tarnock" exports | grep -qE ' NOCOMMENT '; then
    check "escapes and quoting" 0 'NOCOMMENT(HostString line)
result: "a\tb\0\xE9\\\"\""' -- "$tarnock" call NOCOMMENT 'a\tb\0\xe9\\""  '"'"' note'
    check "null result" 0 'NOCOMMENT(HostString line)
result: null' -- "$tarnock" call NOCOMMENT "' note"
    check_usage "bad escape" 'tarnock: call: line: unknown escape \q' -- "$tarnock" call NOCOMMENT 'a\q'
    check_usage "bad hex escape" 'tarnock: call: line: \x takes two hexadecimal digits' -- \
        "$tarnock" call NOCOMMENT 'a\x4'
    long=$(head -c 65536 /dev/zero | tr '\0' a)
    check_usage "string too long" 'tarnock: call: line: string longer than 65535 bytes' -- \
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
