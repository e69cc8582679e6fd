#!/usr/bin/env bash
# Tries an editor session's binding steps (definition in another module,
# references, rename) against binding_proxy.py, which offers them before the
# server does: with right answers the session must pass with none of them
# skipped, with wrong ones each of them must fail.
# binding_checks.sh nvim|emacs TARNOCK
set -uo pipefail
editor=$1
here=$(cd "$(dirname "$0")" && pwd)
export BINDING_TARNOCK=$2
status=0
for answers in right wrong; do
    out=$(BINDING_ANSWERS=$answers bash "$here/session.sh" "$editor" "$here/binding_proxy.py" 2>&1)
    rc=$?
    [ $rc -eq 77 ] && { echo "$out"; exit 77; }
    if [ $answers = right ]; then
        want=0
        grep -q '^SKIP:' <<<"$out" && { echo "a binding step was skipped"; status=1; }
    else
        want=1
        for step in 'definition jumps' 'references include' 'rename changes'; do
            grep -q "^FAIL: $step" <<<"$out" || { echo "no failure of: $step"; status=1; }
        done
    fi
    if [ $rc -ne $want ]; then
        echo "with $answers answers the $editor session exited $rc, not $want"
        status=1
    fi
    [ $status -eq 0 ] || { echo "$out"; exit 1; }
    echo "$answers answers: exit $rc as expected"
done
