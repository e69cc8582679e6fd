#!/usr/bin/env bash
# Builds the library and the tarnock command (Release) and runs the main job
# on the bundled examples.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
bash scripts/deps.sh "${TARNOCK_BASE_PACKAGES[@]}"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTARNOCK_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j"$TARNOCK_JOBS" --target tarnock_cli >/dev/null
tarnock=build/release/cli/tarnock
"$tarnock" exports
echo
echo '$ tarnock call SETUSERCOUNT 1'
"$tarnock" call SETUSERCOUNT 1
