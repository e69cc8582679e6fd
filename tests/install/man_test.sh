#!/usr/bin/env bash
# tarnock(1) as man renders it: no formatter warnings, the command's version,
# every subcommand and long option of the command's --help, and the sections
# that help2man takes from cmake/tarnock.h2m, whose examples name real
# subcommands and options.
#
#   man_test.sh PAGE TARNOCK
set -euo pipefail
page=$1 tarnock=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

MANWIDTH=100 MANPAGER=cat LC_ALL=C.UTF-8 man --warnings -l "$page" >"$work/page" 2>"$work/warnings" ||
    fail "man could not render $page"
[ ! -s "$work/warnings" ] || { cat "$work/warnings" >&2; fail "man warns about $page"; }
text=$(col -b <"$work/page")

grep -q '^NAME$' <<<"$text" || fail "no NAME section"
grep -Eq '^ +tarnock - ' <<<"$text" || fail "NAME does not name tarnock"
version=$("$tarnock" --version)
grep -qF "$version" <<<"$text" || fail "the page is not of $version"

subcommands=$("$tarnock" --help | sed -n '/^Subcommands:$/,/^$/s/^  \([a-z][a-z0-9_-]*\)\( .*\)\{0,1\}$/\1/p')
[ -n "$subcommands" ] || fail "tarnock --help lists no subcommands"
for sub in $subcommands; do
    grep -Eq "^ +tarnock $sub( |$)" <<<"$text" || fail "no section for 'tarnock $sub'"
    for option in $("$tarnock" "$sub" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u); do
        grep -qF -- "$option" <<<"$text" || fail "'tarnock $sub $option' is not in the page"
    done
done
# The text of one section: from its heading to the next.
section() { awk -v name="$1" '$0 == name { on = 1; next } /^[A-Z][A-Z ]*$/ { on = 0 } on' <<<"$text"; }
for name in 'EXIT STATUS' ENVIRONMENT EXAMPLES 'SEE ALSO'; do
    [ -n "$(section "$name")" ] || fail "no $name section"
done
for status in 0 1 2; do
    grep -Eq "^ +$status( |$)" <<<"$(section 'EXIT STATUS')" || fail "EXIT STATUS does not say what $status is"
done
for variable in TARNOCK_INSTANCE XDG_RUNTIME_DIR; do
    grep -Eq "^ +$variable$" <<<"$(section ENVIRONMENT)" || fail "ENVIRONMENT does not describe $variable"
done
grep -qF 'grep(1)' <<<"$(section 'SEE ALSO')" || fail "SEE ALSO names no grep(1)"
examples=$(section EXAMPLES | sed -n 's/^ \{1,7\}\([A-Z_]*=[^ ]* \)\{0,1\}tarnock \([a-z]*\)\(.*\)$/\2\3/p')
[ "$(wc -l <<<"$examples")" -ge 3 ] || fail "EXAMPLES shows fewer than 3 commands"
while read -r sub rest; do
    grep -qx "$sub" <<<"$subcommands" || fail "the example 'tarnock $sub' names no subcommand"
    for word in $rest; do
        case "$word" in
            --*) "$tarnock" "$sub" --help | grep -qE -- "[ ,]${word%%=*}( |$)" ||
                     fail "the example 'tarnock $sub $rest': $sub has no ${word%%=*}" ;;
        esac
    done
done <<<"$examples"
echo "tarnock(1) describes $(wc -w <<<"$subcommands") subcommands"
