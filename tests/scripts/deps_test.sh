#!/usr/bin/env bash
# scripts/deps.sh's reading of the package database, against a made-up one:
# which packages it takes as installed and which as missing. dpkg-query and
# id are stand-ins on PATH, so nothing is installed.
set -u
deps=$1
source "$(dirname "$0")/../support/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# db:Status-Abbrev, Package, Architecture, Provides: as dpkg-query prints them.
cat >"$work/db" <<'DB'
ii 	plain	amd64	
hi 	held	amd64	
ri 	going	amd64	
ii 	twice	amd64	
ii 	twice	i386	
ii 	neutral	all	
ii 	provider	amd64	virtual-a (= 1.0), virtual-b
iU 	unpacked	amd64	
un 	gone	amd64	
rc 	removed	amd64	virtual-c
DB
mkdir "$work/bin"
printf '#!/bin/sh\ncat "%s"\n' "$work/db" >"$work/bin/dpkg-query"
printf '#!/bin/sh\necho 1000\n' >"$work/bin/id"
chmod +x "$work/bin/dpkg-query" "$work/bin/id"
deps() { PATH="$work/bin:$PATH" bash "$deps" "$@"; }

check "installed, held, marked for removal, two architectures, provided" 0 '' -- \
    deps plain held going twice twice:i386 twice:amd64 neutral:all provider virtual-a virtual-b
for pkg in unpacked gone removed virtual-c nothing twice:arm64; do
    check "$pkg is missing" 1 "missing packages; install them with:
  sudo apt-get install -y $pkg" -- deps plain "$pkg"
done
check "only the missing are named" 1 'missing packages; install them with:
  sudo apt-get install -y gone nothing' -- deps gone plain nothing held
finish
