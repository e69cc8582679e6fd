#!/usr/bin/env bash
# Builds the VS Code extension of editors/vscode into DIR/tarnock-vb6-VERSION.vsix
# (DIR is build/ by default): a copy of it in DIR/vsix-stage gets its npm
# packages with npm ci from the committed package-lock.json, and vsce packages
# it with its dependencies. Prints the .vsix's path.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mkdir -p "${1:-build}" && cd "${1:-build}" && pwd)
command -v npm >/dev/null || bash scripts/deps.sh npm
stage=$out/vsix-stage
rm -rf "$stage"
mkdir -p "$stage"
cp -r editors/vscode/. "$stage/"
rm -rf "$stage/node_modules"
cp LICENSE "$stage/LICENSE"
cd "$stage"
npm ci --no-audit --no-fund --loglevel=error >&2
version=$(node -p 'require("./package.json").version')
vsix=$out/tarnock-vb6-$version.vsix
rm -f "$vsix"
# The extension names no repository: it is built from this tree.
npx --no-install vsce package --allow-missing-repository --out "$vsix" >&2
echo "$vsix"
