#!/usr/bin/env bash
# Project (.vbp) and group (.vbg) files as xref, tags and find read them:
# malformed and hostile ones, each with its messages and exit status, and the
# same expansion for find as for xref.
set -u
tarnock=$(realpath "$1")
source "$(dirname "$0")/../support/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

mkdir -p t/sub out
printf 'Sub Ok()\r\nEnd Sub\r\n' >t/ok.bas
printf 'Sub Deep()\r\nEnd Sub\r\n' >t/sub/deep.bas
printf 'Sub Outer()\r\nEnd Sub\r\n' >out/outer.bas
printf 'not code\r\n' >t/notes.txt
# What xref --defs prints for each module, with \n for the line ends.
def() { printf '%s: 1 definition, 0 uses\\n%s:1:5: sub, module %s, public' "$1" "$2" "$3"; }
ok=$(def Ok t/ok.bas ok)
deep=$(def Deep t/sub/deep.bas deep)
up_ok=$(def Ok t/sub/../ok.bas ok)
up_outer=$(def Outer t/sub/../../out/outer.bas outer)
abs_outer=$(def Outer "$work/out/outer.bas" outer)
# Windows form of this directory, for absolute paths in projects, and that
# form with its backslashes doubled for the table.
root=$(pwd | tr / '\\')
root_b=${root//\\/\\\\}

mkfifo t/fifo.vbp t/pipe.bas
ln -s /dev/zero t/zero.vbp
truncate -s $((4 * 1024 * 1024 + 1)) t/big.vbp
# A project of exactly 4 MB, its one entry at the end, is read.
entry=$'Module=Ok; ok.bas\r\n'
{
    head -c $((4 * 1024 * 1024 - ${#entry} - 2)) /dev/zero | tr '\0' x
    printf '\r\n%s' "$entry"
} >t/limit.vbp
printf 'Module=A; o\0k.bas\r\nModule=Ok; ok.bas\r\n' >t/nul.vbp
printf 'Module=A; o\tk.bas\r\nClass=B; \033.cls\r\nForm=\177.frm\r\n' >t/control.vbp
printf 'Module=Deep; deep.bas\r\nModule=Ok; ..\\ok.bas\r\nModule=Outer; ..\\..\\out\\outer.bas\r\n' >t/sub/up.vbp
printf 'Module=Ok; sub\\..\\ok.bas\r\nModule=Outer; %s\\out\\outer.bas\r\n' "$root" >t/abs.vbp
printf 'Type=Exe\r\nReference=*\\G{0}#2.0#0#..\\..\\stdole2.tlb#OLE\r\nObject={1}#2.0#0; MSCOMCTL.OCX\r\nModule=b; ..\\..\\..\\..\\etc\\passwd\r\nForm=ok.frx\r\nClass=C; lib.dll\r\nResFile32="app.res"\r\nRelatedDoc=notes.txt\r\nModule=Ok; ok.bas\r\n' >t/kinds.vbp
printf 'Module=Ok; OK.BAS\r\nModule=P; pipe.bas\r\nModule=S; sub\r\nModule=G; gone.bas\r\n' >t/files.vbp
printf 'Module=Ok; ok.bas\r\n' >t/P.vbp
printf 'Module=Deep; deep.bas\r\n' >t/sub/D.vbp
printf 'VBGROUP 5.0\r\nProject=sub\\D.vbp\r\n' >t/inner.vbg
printf 'VBGROUP 5.0\r\nStartupProject=inner.vbg\r\nProject=P.vbp\r\n' >t/outer.vbg
printf 'VBGROUP 5.0\r\nProject=b.vbg\r\nProject=P.vbp\r\n' >t/a.vbg
printf 'VBGROUP 5.0\r\nProject=A.VBG\r\nProject=sub\\D.vbp\r\n' >t/b.vbg
printf 'VBGROUP 5.0\r\nProject=ok.bas\r\nProject=P.vbp\r\n' >t/odd.vbg
# A chain of groups, g0 naming g1 ... g19 naming P.vbp.
for i in $(seq 0 19); do printf 'Project=g%d.vbg\r\n' $((i + 1)) >"t/g$i.vbg"; done
printf 'Project=P.vbp\r\n' >t/g20.vbg

# NAME STATUS EXPECTED -- ARGUMENTS of xref --defs (stdout and stderr).
while IFS='|' read -r name status expected args; do
    [ -n "$name" ] || continue
    # shellcheck disable=SC2086
    check "$name" "$status" "$(printf '%b' "$expected")" -- timeout 20 "$tarnock" xref --by-name --defs $args
done <<EOF
FIFO as a project, not opened for reading|2|tarnock: t/fifo.vbp: not a regular file\n$ok|t/fifo.vbp t/ok.bas
symbolic link to /dev/zero as a project|2|tarnock: t/zero.vbp: not a regular file\n$ok|t/zero.vbp t/ok.bas
project over 4 MB|2|tarnock: t/big.vbp: project file over 4 MB\n$ok|t/big.vbp t/ok.bas
project of exactly 4 MB|0|$ok|t/limit.vbp
NUL in a path, the rest read|2|tarnock: t/nul.vbp:1: control byte 0x00 in a path\n$ok|t/nul.vbp
control bytes in paths|2|tarnock: t/control.vbp:1: control byte 0x09 in a path\ntarnock: t/control.vbp:2: control byte 0x1B in a path\ntarnock: t/control.vbp:3: control byte 0x7F in a path|t/control.vbp
paths out of the project's directory are read|0|$deep\n$up_ok\n$up_outer|t/sub/up.vbp
--strict-paths refuses them|2|tarnock: t/sub/up.vbp:2: ..\\\\ok.bas: outside the project's directory (--strict-paths)\ntarnock: t/sub/up.vbp:3: ..\\\\..\\\\out\\\\outer.bas: outside the project's directory (--strict-paths)\n$deep|--strict-paths t/sub/up.vbp
an absolute path is read, a .. within the directory is inside|0|$up_ok\n$abs_outer|t/abs.vbp
--strict-paths refuses an absolute path|2|tarnock: t/abs.vbp:2: $root_b\\\\out\\\\outer.bas: outside the project's directory (--strict-paths)\n$up_ok|--strict-paths t/abs.vbp
only BASIC sources of a project|1|tarnock: t/kinds.vbp:4: ..\\\\..\\\\..\\\\..\\\\etc\\\\passwd: not a BASIC source, skipped\ntarnock: t/kinds.vbp:5: ok.frx: not a BASIC source, skipped\ntarnock: t/kinds.vbp:6: lib.dll: not a BASIC source, skipped\n$ok|t/kinds.vbp
listed files: another case, a FIFO, a directory, a missing one|2|tarnock: t/files.vbp:2: pipe.bas: not a regular file\ntarnock: t/files.vbp:3: sub: not a BASIC source, skipped\ntarnock: t/files.vbp:4: gone.bas: No such file or directory\n$ok|t/files.vbp
a group naming a group|0|$deep\n$ok|t/outer.vbg
a group within itself|2|tarnock: t/b.vbg:2: A.VBG: group within itself, not read again\n$deep\n$ok|t/a.vbg
a group naming what is not a project|1|tarnock: t/odd.vbg:2: ok.bas: not a VB project, skipped\n$ok|t/odd.vbg
groups nested too deep|2|tarnock: t/g16.vbg:1: g17.vbg: groups nested more than 16 deep|t/g0.vbg
groups nested 16 deep|0|$ok|t/g4.vbg
a missing project|2|tarnock: t/none.vbp: No such file or directory\n$ok|t/none.vbp t/P.vbp
EOF

# A directory listed in a project, under a name of a BASIC source.
mkdir t/dir.bas
printf 'Module=D; DIR.BAS\r\n' >t/dir.vbp
check "a directory listed as a module" 2 "tarnock: t/dir.vbp:1: DIR.BAS: not a regular file" -- \
    "$tarnock" xref --by-name --defs t/dir.vbp

# tags: the same refusals, and the files read.
check "tags --strict-paths" 2 "tarnock: t/sub/up.vbp:2: ..\\ok.bas: outside the project's directory (--strict-paths)
tarnock: t/sub/up.vbp:3: ..\\..\\out\\outer.bas: outside the project's directory (--strict-paths)
Deep	t/sub/deep.bas" -- bash -c "'$tarnock' tags --strict-paths -o - t/sub/up.vbp | grep -v '^!_TAG' | cut -f1,2; exit \${PIPESTATUS[0]}"

# find expands projects and groups as xref does, in the same order; a file
# left out of a project is an error there, as a binary file is.
printf 'Sub Ok()\r\n  Deep\r\nEnd Sub\r\n' >t/ok.bas
check "find in a group's files" 0 "t/sub/deep.bas:1:Sub Deep()
t/ok.bas:2:  Deep" -- "$tarnock" find deep t/outer.vbg
# find writes each refusal where its line stands among the files it reads.
check "find --strict-paths" 2 "t/sub/deep.bas:1:Sub Deep()
tarnock: t/sub/up.vbp:2: ..\\ok.bas: outside the project's directory (--strict-paths)
tarnock: t/sub/up.vbp:3: ..\\..\\out\\outer.bas: outside the project's directory (--strict-paths)" -- "$tarnock" find --strict-paths deep t/sub/up.vbp
check "find: a skipped module is an error" 2 "tarnock: t/kinds.vbp:4: ..\\..\\..\\..\\etc\\passwd: not a BASIC source, skipped
tarnock: t/kinds.vbp:5: ok.frx: not a BASIC source, skipped
tarnock: t/kinds.vbp:6: lib.dll: not a BASIC source, skipped
t/ok.bas:1:Sub Ok()" -- "$tarnock" find ok t/kinds.vbp
check "find: a FIFO project does not block" 2 "tarnock: t/fifo.vbp: not a regular file" -- \
    timeout 20 "$tarnock" find ok t/fifo.vbp
# Each argument stands for its files, as grep reads a file named twice.
check "find: a file named twice is searched twice" 0 "t/ok.bas:1:Sub Ok()
t/ok.bas:1:Sub Ok()
t/ok.bas:1:Sub Ok()" -- "$tarnock" find ok t/ok.bas t/P.vbp t/ok.bas
check "xref: each file once" 0 "$(printf '%b' "$ok")" -- "$tarnock" xref --by-name --defs --name ok t/ok.bas t/P.vbp t/outer.vbg

# A large project copied from Windows: every name in another case than the
# file's, in one directory of 4,000 entries listed at test time.
mkdir -p big/code
{
    printf 'Type=Exe\r\n'
    for i in $(seq -w 0 3999); do
        printf 'Sub S%s()\r\nEnd Sub\r\n' "$i" >"big/code/m$i.bas"
        printf 'Module=M%s; Code\\M%s.BAS\r\n' "$i" "$i"
    done
} >big/Big.vbp
check "a project of 4,000 files in another case" 0 "big/code/m0000.bas
big/code/m3999.bas
4000" -- bash -c "'$tarnock' tags -o - big/Big.vbp | grep -v '^!_TAG' | cut -f2 | sort -u | sed -n '1p;\$p;\$='"
finish
