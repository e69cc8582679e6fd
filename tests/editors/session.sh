#!/usr/bin/env bash
# Runs a headless editor session against the language server on a copy of
# the Demo project: session.sh nvim|emacs TARNOCK. Exits 77 (skipped) when
# the editor is not installed, after saying so.
set -euo pipefail
editor=$1
export TARNOCK=$2
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "SKIP: $*"; exit 77; }
case $editor in
nvim)
    command -v nvim >/dev/null || skip "neovim is not installed (scripts/deps.sh neovim)"
    ;;
emacs)
    command -v emacs >/dev/null || skip "emacs is not installed (scripts/deps.sh emacs-nox)"
    emacs --batch --eval "(progn (package-initialize) (require 'eglot))" >/dev/null 2>&1 ||
        skip "eglot is not installed (scripts/deps.sh elpa-eglot)"
    ;;
*)
    echo "usage: session.sh nvim|emacs TARNOCK" >&2
    exit 2
    ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here/project" "$work/Demo"
export PROJECT=$work/Demo
# No user configuration, and the editors' own files go to the scratch folder.
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache \
       XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state
cd "$work"
case $editor in
nvim) timeout 30 nvim --headless -u NONE -i NONE -n -c "luafile $here/nvim_session.lua" </dev/null ;;
emacs) timeout 30 emacs --batch -l "$here/eglot_session.el" </dev/null ;;
esac
