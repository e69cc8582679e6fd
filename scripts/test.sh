#!/usr/bin/env bash
# Builds the library, the tarnock command and every test, and runs the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
# The tags tests read the tags file back with readtags (universal-ctags) and vim;
# the check tests validate SARIF with python3-jsonschema and apply diffs with patch.
bash scripts/deps.sh "${TARNOCK_BASE_PACKAGES[@]}" universal-ctags vim-nox python3-jsonschema patch
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNOCK_WERROR=ON >/dev/null
cmake --build build/test -j"$TARNOCK_JOBS"
ctest --test-dir build/test -j"$TARNOCK_JOBS" --output-on-failure --timeout 600
