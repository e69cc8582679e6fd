#!/usr/bin/env bash
# tarnock(1) as man renders it: no formatter warnings, the command's version,
# and every subcommand and long option of the command's --help.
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
echo "tarnock(1) describes $(wc -w <<<"$subcommands") subcommands"
