#!/usr/bin/env bash
# Makes sure the Debian packages named on the command line are installed. As
# root it installs the missing ones; as another user it prints the one
# apt-get line needed and fails.
#
# A package counts as installed when dpkg has it unpacked and configured in
# any state of selection (held, marked for removal), for any architecture
# (NAME or NAME:ARCH), or when an installed package provides NAME. While
# another apt or dpkg holds its lock, this waits for it (up to
# TARNOCK_APT_WAIT seconds, 600 by default) instead of failing.
set -euo pipefail
wait_seconds=${TARNOCK_APT_WAIT:-600}

# Every name an installed package answers to: its name, its name with its
# architecture, and what it provides. The second letter of db:Status-Abbrev
# is the package's state, "i" for installed.
installed_names() {
    dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Architecture}\t${Provides}\n' 2>/dev/null |
        awk -F'\t' 'substr($1, 2, 1) == "i" {
            print $2; print $2 ":" $3
            n = split($4, provided, ",")
            for (i = 1; i <= n; i++) {
                name = provided[i]
                sub(/^ +/, "", name); sub(/[ (].*$/, "", name)
                if (name != "") print name
            }
        }'
}

declare -A have=()
while IFS= read -r name; do have[$name]=1; done < <(installed_names)
missing=()
for pkg in "$@"; do
    [ -n "${have[$pkg]:-}" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages; install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
echo "installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt_options=(-o DPkg::Lock::Timeout="$wait_seconds")

# apt-get update takes the package lists' lock, which the timeout above does
# not cover on every apt: while another holds it, try again.
deadline=$(($(date +%s) + wait_seconds))
while :; do
    if errors=$(apt-get "${apt_options[@]}" update -qq 2>&1 >/dev/null); then
        break
    fi
    if grep -q 'Could not get lock' <<<"$errors" && [ "$(date +%s)" -lt "$deadline" ]; then
        [ -n "${waited:-}" ] || echo "waiting for another apt or dpkg to finish" >&2
        waited=1
        sleep 5
        continue
    fi
    printf '%s\n' "$errors" >&2
    exit 1
done
[ -z "$errors" ] || printf '%s\n' "$errors" >&2
apt-get "${apt_options[@]}" install -y -qq --no-install-recommends "${missing[@]}" >&2
