#!/usr/bin/env bash
# Builds the library, the tarnock command and every test, and runs the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
# The tags tests read the tags file back with readtags (universal-ctags) and vim;
# the check tests validate SARIF with python3-jsonschema and apply diffs with patch.
bash scripts/deps.sh "${TARNOCK_BASE_PACKAGES[@]}" universal-ctags vim-nox python3-jsonschema patch
# The editor sessions run Neovim and Emacs with eglot against tarnock lsp;
# where these cannot be installed, their tests say so and are skipped.
bash scripts/deps.sh neovim emacs-nox elpa-eglot ||
    echo "neovim, emacs-nox or elpa-eglot cannot be installed: their editor sessions are skipped" >&2
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNOCK_WERROR=ON >/dev/null
cmake --build build/test -j"$TARNOCK_JOBS"
ctest --test-dir build/test -j"$TARNOCK_JOBS" --output-on-failure --timeout 600
