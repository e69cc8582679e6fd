#!/usr/bin/env bash
# Builds the library and the tarnock command (Release) and runs the main job,
# the cross-reference of the bundled BASIC examples.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
bash scripts/deps.sh "${TARNOCK_BASE_PACKAGES[@]}"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTARNOCK_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j"$TARNOCK_JOBS" --target tarnock_cli >/dev/null
tarnock=build/release/cli/tarnock
# The cross-reference of every name in the example sources: its uses and places.
echo '$ tarnock xref examples/'
"$tarnock" xref examples/
