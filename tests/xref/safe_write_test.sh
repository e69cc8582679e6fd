#!/usr/bin/env bash
# The files tarnock writes (the tags file): a new file renamed into place, the
# target's mode kept, nothing planted in a shared directory followed, no
# temporary file left by an error or a signal, the target untouched by a
# failed write.
set -u
tarnock=$(realpath "$1")
examples=$(realpath "$2")
source "$(dirname "$0")/../support/check.sh"
work=$(mktemp -d)
users=()
cleanup() {
    for u in "${users[@]}"; do userdel "$u" 2>/dev/null; done
    [ -n "${group:-}" ] && groupdel "$group" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
cd "$work" || exit 1
cp "$tarnock" ./tarnock
cp -r "$examples" ex
chmod -R a+rX . && chmod 755 tarnock
tarnock=$work/tarnock
leftovers() { find "${1:-.}" -maxdepth 1 -name '*.tmp*' | sort; }

# ---- modes ----------------------------------------------------------------------

umask 022
"$tarnock" tags ex
check "a new tags file: mode 0666 less the umask" 0 "644" -- stat -c %a tags
for mode in 444 600 640; do
    printf 'old\n' >t$mode && chmod $mode t$mode
    check "tags onto a $mode file: the mode kept, the contents replaced" 0 "$mode AddLine" -- \
        bash -c "'$tarnock' tags -o t$mode ex && echo \$(stat -c %a t$mode) \$(grep -o '^AddLine' t$mode)"
done
printf 'old\n' >t4755 && chmod 4755 t4755
check "tags onto a set-user-id file: the permissions only" 0 "755" -- \
    bash -c "'$tarnock' tags -o t4755 ex && stat -c %a t4755"
check "no temporary file left" 0 "" -- leftovers

# ---- write errors ---------------------------------------------------------------

printf 'old\n' >full.tags
check "tags, a write that fails midway: exit 2, one line" 2 "tarnock: full.tags: File too large" -- \
    bash -c "trap '' XFSZ; ulimit -f 1; exec '$tarnock' tags -o full.tags ex"
check "tags, a write that fails midway: the target untouched" 0 "old" -- cat full.tags
check "tags onto /dev/full: exit 2, one line" 2 "tarnock: /dev/full: No space left on device" -- \
    "$tarnock" tags -o /dev/full ex
check "tags onto a directory" 2 "tarnock: ex: Is a directory" -- "$tarnock" tags -o ex ex
check "no temporary file left after errors" 0 "" -- leftovers

# ---- signals --------------------------------------------------------------------

# A tags file large enough that its writing can be caught: SIGTERM or SIGINT
# while the temporary file is there removes it; the old tags file stays.
mkdir big
for f in $(seq 1 12); do
    awk -v f=$f 'BEGIN { for (k = 1; k <= 40000; k++) printf "Public Const C%d_%d = %d\r\n", f, k, k }' >big/m$f.bas
done
for sig in TERM INT; do
    printf 'old\n' >sig.tags
    caught=no
    for attempt in 1 2 3 4 5 6 7 8; do
        # (A command started with & has SIGINT ignored: given back here.)
        env --default-signal=INT "$tarnock" tags -o sig.tags big &
        pid=$!
        while kill -0 $pid 2>/dev/null; do
            if [ -n "$(leftovers)" ]; then
                kill -$sig $pid
                caught=yes
                break
            fi
        done
        wait $pid
        rc=$?
        [ $caught = yes ] && break
        printf 'old\n' >sig.tags
    done
    check "SIG$sig while the tags are written: caught" 0 "yes" -- echo $caught
    check "SIG$sig while the tags are written: the signal's exit" 0 "$((128 + $(kill -l $sig)))" -- echo $rc
    check "SIG$sig while the tags are written: no temporary file" 0 "" -- leftovers
    check "SIG$sig while the tags are written: the old tags file" 0 "old" -- cat sig.tags
done
rm -rf big

# ---- a second user --------------------------------------------------------------

if [ "$(id -u)" != 0 ] || ! command -v useradd >/dev/null || ! command -v setpriv >/dev/null; then
    echo "SKIP: the tests with a second user need root, useradd and setpriv"
    finish
    exit $?
fi
group=tnk$$
victim=tnkv$$
attacker=tnka$$
groupadd "$group" || { echo "FAIL: groupadd"; exit 1; }
for u in "$victim" "$attacker"; do
    useradd -M -N -g "$group" -d / -s /bin/sh "$u" || { echo "FAIL: useradd $u"; exit 1; }
    users+=("$u")
done
as() { # as USER COMMAND...
    local u=$1
    shift
    setpriv --reuid="$u" --regid="$group" --init-groups -- "$@"
}

# The victim's own file, and a directory the group shares (group-writable,
# set-group-id, not sticky).
mkdir home shared && chown "$victim:$group" home && chmod 700 home
chown "$victim:$group" shared && chmod 2770 shared
as "$victim" sh -c 'umask 077; echo secret >home/secret'
# The attacker plants links at the target and at names a temporary file
# could have had.
as "$attacker" ln -s "$work/home/secret" shared/tags
for n in $(seq 1 200) $$; do as "$attacker" ln -s "$work/home/secret" "shared/tags.tmp$n"; done
check "planted links: the run succeeds" 0 "" -- as "$victim" sh -c "umask 002; '$tarnock' tags -o shared/tags ex"
check "planted links: the victim's file untouched" 0 "600 secret" -- \
    bash -c "echo \$(stat -c %a home/secret) \$(cat home/secret)"
check "planted links: the link at the target replaced by the victim's tags" 0 "regular file $victim 664 AddLine" -- \
    bash -c "echo \$(stat -c '%F %U %a' shared/tags) \$(grep -o '^AddLine' shared/tags)"
check "planted links: the attacker's other links left as they were" 0 "201" -- \
    bash -c "find shared -maxdepth 1 -type l -name 'tags.tmp*' | wc -l"
check "planted links: no temporary file of the victim's" 0 "" -- \
    find shared -maxdepth 1 -name 'tags.tmp*' -user "$victim"

# A link of the attacker's to a device is not followed either.
as "$attacker" ln -s /dev/null shared/null.tags
check "an attacker's link to a device: the run succeeds" 0 "" -- \
    as "$victim" "$tarnock" tags -o shared/null.tags ex
check "an attacker's link to a device: replaced" 0 "regular file" -- stat -c %F shared/null.tags

# The group of a file the victim replaces is kept where the victim is in it,
# though the victim's new files have another group.
as "$victim" sh -c "echo old >home/grp.tags && chmod 640 home/grp.tags"
check "the target's group and mode kept" 0 "$group 640" -- \
    bash -c "setpriv --reuid=$victim --regid=65534 --groups=$(getent group "$group" | cut -d: -f3) -- '$tarnock' tags -o home/grp.tags ex && stat -c '%G %a' home/grp.tags"

# A directory the user cannot write: exit 2, one line, the target untouched.
mkdir locked && echo old >locked/tags && chmod 755 locked && chmod 666 locked/tags
check "an unwritable directory: exit 2, one line" 2 "tarnock: locked/tags: Permission denied" -- \
    as "$victim" "$tarnock" tags -o locked/tags ex
check "an unwritable directory: the target untouched" 0 "old" -- cat locked/tags
finish
