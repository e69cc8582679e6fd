#!/bin/sh
# The help text help2man reads for tarnock(1): the command's --help, then the
# --help of each subcommand it lists, each under a heading of its own, so that
# the page describes every subcommand and keeps in step with the command.
#
#   TARNOCK_PROGRAM=path/to/tarnock man-help.sh --help | --version
set -eu
program=${TARNOCK_PROGRAM:?}
case "${1:-}" in
    --version) exec "$program" --version ;;
    --help) ;;
    *) echo "usage: TARNOCK_PROGRAM=PATH $0 --help | --version" >&2; exit 2 ;;
esac
"$program" --help
subcommands=$("$program" --help | sed -n '/^Subcommands:$/,/^$/s/^  \([a-z][a-z0-9_-]*\)\( .*\)\{0,1\}$/\1/p')
for sub in $subcommands; do
    echo
    "$program" "$sub" --help | awk '
        NR == 1 { description = $0; next }
        /^Usage: / { sub(/^Usage: /, ""); print $0 ":"; print "  " description; print ""; next }
        /^(Positionals|Options):$/ || /^$/ || /^  -h,--help / { next }
        { print }'
done
