#!/usr/bin/env bash
# tarnock xref and tarnock tags: definitions and uses, projects, the tags file
# read back by readtags and vim.
set -u
tarnock=$(realpath "$1")
examples=$2
source "$(dirname "$0")/../support/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for tool in readtags vim; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/test.sh installs it)"; exit 1; }
done

# ---- xref ----------------------------------------------------------------------

mkdir -p "$work/m"
printf 'Public Const Rate = 2\r\nSub Add(ByVal n%%)\r\n  total! = total! + n * RATE  '"'"' Rate\r\n  Set rs = db.OpenRecordset("Rate"): x = rs!Rate\r\nEnd Sub\r\n' >"$work/m/calc.bas"
check "xref: definitions, then uses one a line" 0 "Add: 1 definition, 0 uses
$work/m/calc.bas:2:5: sub, module calc, public
db: 0 definitions, 1 use
$work/m/calc.bas:4: use
n: 1 definition, 1 use
$work/m/calc.bas:2:15: parameter, sub calc.Add, local
$work/m/calc.bas:3: use
OpenRecordset: 0 definitions, 1 use
$work/m/calc.bas:4: member .OpenRecordset
Rate: 1 definition, 2 uses
$work/m/calc.bas:1:14: const, module calc, public
$work/m/calc.bas:3: use
$work/m/calc.bas:4: member .Rate
rs: 0 definitions, 2 uses
$work/m/calc.bas:4: use
total: 0 definitions, 2 uses
$work/m/calc.bas:3: use
x: 0 definitions, 1 use
$work/m/calc.bas:4: use" -- "$tarnock" xref --by-name "$work/m/calc.bas"
check "xref --name, any case and suffix" 0 "total: 0 definitions, 2 uses
$work/m/calc.bas:3: use" -- "$tarnock" xref --by-name --name 'TOTAL!' "$work/m"
check "xref --name not found" 1 '' -- "$tarnock" xref --by-name --name nothing "$work/m"
check "xref --defs" 0 "Add: 1 definition, 0 uses
$work/m/calc.bas:2:5: sub, module calc, public
n: 1 definition, 1 use
$work/m/calc.bas:2:15: parameter, sub calc.Add, local
Rate: 1 definition, 2 uses
$work/m/calc.bas:1:14: const, module calc, public" -- "$tarnock" xref --by-name --defs "$work/m"
check "xref --keywords" 0 "Sub: 0 definitions, 2 uses
$work/m/calc.bas:2: use
$work/m/calc.bas:5: use" -- "$tarnock" xref --by-name --keywords --name sub "$work/m"
check "xref --json" 0 '{"names": [
  {"name": "n", "uses": 1, "definitions": [{"kind": "parameter", "module": "calc", "scope_kind": "sub", "scope": "calc.Add", "access": "local", "file": "'"$work"'/m/calc.bas", "line": 2, "column": 15}], "places": [{"file": "'"$work"'/m/calc.bas", "line": 3}]}
]}' -- "$tarnock" xref --by-name --json --name n "$work/m"
check "xref --json --defs" 0 '{"names": [
  {"name": "Add", "uses": 0, "definitions": [{"kind": "sub", "module": "calc", "scope_kind": "module", "scope": "calc", "access": "public", "file": "'"$work"'/m/calc.bas", "line": 2, "column": 5}]}
]}' -- "$tarnock" xref --by-name --json --defs --name add "$work/m"
check "xref --json member" 0 '"places": [{"file": "'"$work"'/m/calc.bas", "line": 3}, {"file": "'"$work"'/m/calc.bas", "line": 4, "member": true}]}' -- \
    bash -c "'$tarnock' xref --by-name --json --name rate '$work/m' | sed -n 's/.*\(\"places\"\)/\1/p'"
# Windows-1252 names as UTF-8.
printf 'Dim R\xe9sum\xe9\n' >"$work/w.bas"
check "xref --json Windows-1252" 0 '  {"name": "Résumé", "uses": 0, "definitions": [{"kind": "variable", "module": "w", "scope_kind": "module", "scope": "w", "access": "private", "file": "'"$work"'/w.bas", "line": 1, "column": 5}], "places": []}' -- \
    bash -c "'$tarnock' xref --by-name --json '$work/w.bas' | sed -n 2p"
mkdir -p "$work/empty"
check "xref --json, no names" 0 '{"names": []}' -- "$tarnock" xref --by-name --json "$work/empty"

# Each file once, however it is named; a missing one is reported and the rest
# read.
check "xref each file once" 0 "$("$tarnock" xref --by-name "$work/m")" -- \
    "$tarnock" xref --by-name "$work/m" "$work/m/calc.bas" "$work/m/../m/calc.bas"
check "xref missing file" 2 "tarnock: $work/none.bas: No such file or directory
x: 0 definitions, 1 use
$work/m/calc.bas:4: use" -- "$tarnock" xref --by-name --name x "$work/none.bas" "$work/m"
# Walks take every VB source kind; standard input is a file too.
mkdir -p "$work/walk"
for e in bas cls frm ctl pag dob dsr vb vbs bi; do printf 'in_%s\n' "$e" >"$work/walk/a.$e"; done
printf 'skipped\n' >"$work/walk/a.txt"
check "xref walks" 0 "a.bas a.bi a.cls a.ctl a.dob a.dsr a.frm a.pag a.vb a.vbs" -- \
    bash -c "'$tarnock' xref --by-name '$work/walk' | sed -n 's|^$work/walk/\(.*\):1: use|\1|p' | sort | xargs"
check "xref standard input" 0 "Sub: 0 definitions, 1 use
-:1: use" -- bash -c "printf 'Sub S()\n' | '$tarnock' xref --by-name --keywords --name sub"

# Form designer blocks are not code; --designer makes their controls
# definitions.
printf 'VERSION 5.00\r\nBegin VB.Form F\r\n   Caption = "x"\r\n   Begin VB.TextBox txtName\r\n      Text = ""\r\n   End\r\nEnd\r\nAttribute VB_Name = "frmF"\r\nSub txtName_Change()\r\nEnd Sub\r\n' >"$work/f.frm"
check "xref form" 0 "txtName_Change: 1 definition, 0 uses
$work/f.frm:9:5: sub, form frmF, public" -- "$tarnock" xref --by-name "$work/f.frm"
check "xref --designer" 0 "txtName: 1 definition, 0 uses
$work/f.frm:4:21: control, form F, public" -- "$tarnock" xref --by-name --designer --name txtname "$work/f.frm"
# find reads code as xref does: not the designer block nor Attribute lines,
# unless --designer; a continued line in code is read whole.
printf 'VERSION 5.00\r\nBegin VB.Form F\r\n   Caption = "x"\r\nEnd\r\nAttribute VB_Name = "Caption"\r\nSub S()\r\n   Attribute Caption.VB_UserMemId = 0\r\n   x = 1 + _\r\n     Caption\r\nEnd Sub\r\n' >"$work/c.frm"
check "find: code only" 0 "$work/c.frm:9:     Caption" -- "$tarnock" find caption "$work/c.frm"
check "find --designer" 0 "$work/c.frm:3:   Caption = \"x\"
$work/c.frm:5:Attribute VB_Name = \"Caption\"
$work/c.frm:7:   Attribute Caption.VB_UserMemId = 0
$work/c.frm:9:     Caption" -- "$tarnock" find --designer --strings caption "$work/c.frm"
check "find -c, code only" 0 "$work/c.frm:1" -- "$tarnock" find -c --physical caption "$work/c.frm"
check "find: VERSION not first is code" 0 "-:2:VERSION 5.00" -- bash -c "printf 'x\nVERSION 5.00\n' | '$tarnock' find version"

# ---- projects -----------------------------------------------------------------

# Backslash paths, names in another case than the files', relative to the
# project; a missing listed file is reported with its line.
check "project files" 0 "$examples/shop/code/CAccount.cls
$examples/shop/code/modshop.bas
$examples/shop/forms/frmOrder.frm" -- \
    bash -c "'$tarnock' xref --by-name --defs '$examples/shop/Shop.vbp' | grep -o '^$examples/shop/[^:]*' | sort -u"
mkdir -p "$work/p/Sub Dir"
printf 'Sub Ok()\r\nEnd Sub\r\n' >"$work/p/Sub Dir/ok.BAS"
printf 'Type=Exe\r\nModule=Ok; sub dir\\OK.bas\r\nForm=Gone.frm\r\nRelatedDoc=notes.txt\r\n' >"$work/p/P.vbp"
check "project with a missing file" 2 "tarnock: $work/p/P.vbp:3: Gone.frm: No such file or directory
Ok: 1 definition, 0 uses
$work/p/Sub Dir/ok.BAS:1:5: sub, module ok, public" -- "$tarnock" xref --by-name "$work/p/P.vbp"
printf 'VBGROUP 5.0\r\nStartupProject=p\\P.vbp\r\nProject=%s\\shop\\SHOP.VBP\r\n' "$(basename "$examples")" >"$work/G.vbg"
cp -r "$examples" "$work/$(basename "$examples")"
check "project group" 2 "tarnock: $work/p/P.vbp:3: Gone.frm: No such file or directory
Ok 1
OrderTotal 1" -- bash -c "'$tarnock' xref --by-name --defs '$work/G.vbg' | grep -E '^(Ok|OrderTotal):' | sed 's/: \([0-9]*\) definition.*/ \1/'; exit \${PIPESTATUS[0]}"

# ---- tags -----------------------------------------------------------------------

cd "$work"
cp -r "$examples" ex
check "tags" 0 '' -- "$tarnock" tags ex
check "tags header" 0 '!_TAG_FILE_FORMAT	2	/extended format; --format=1 will not append ;" to lines/
!_TAG_FILE_SORTED	2	/0=unsorted, 1=sorted, 2=foldcase/' -- head -n 2 tags
check "tags sorted with case folded" 0 '' -- bash -c "LC_ALL=C grep -av '^!_TAG_' tags | cut -f1 | LC_ALL=C sort -f -c"
check "tags line" 0 'OrderTotal	ex/shop/code/modshop.bas	/^Public Function OrderTotal(Optional ByVal Method As PayMethod = pmCash) As Currency$/;"	f	line:31	module:modShop	access:public' -- \
    bash -c "grep -P '^OrderTotal\tex/shop' tags"
check "tags file-private" 0 'MAX_LINES	ex/shop/code/modshop.bas	/^Private Const MAX_LINES = 100$/;"	c	line:6	module:modShop	access:private	file:' -- \
    bash -c "grep -P '^MAX_LINES\t' tags"
# Each #If alternative's procedure header; the members of a private block are
# file-private; #Const is a definition; line numbers are labels.
printf '#Const WIN16 = 0\r\nPrivate Enum Mode\r\n  [_First]\r\n  Date\r\nEnd Enum\r\n#If WIN16 Then\r\nSub Run(ByVal n%%)\r\n#Else\r\nSub Run(ByVal n&)\r\n#End If\r\n10 End Sub\r\n' >alt.bas
check "tags: #If alternatives, private members, #Const" 0 'Date	alt.bas	/^  Date$/;"	E	line:4	enum:alt.Mode	access:private	file:
Mode	alt.bas	/^Private Enum Mode$/;"	e	line:2	module:alt	access:private	file:
Run	alt.bas	/^Sub Run(ByVal n%)$/;"	s	line:7	module:alt	access:public
Run	alt.bas	/^Sub Run(ByVal n&)$/;"	s	line:9	module:alt	access:public
WIN16	alt.bas	/^#Const WIN16 = 0$/;"	n	line:1	module:alt	access:private	file:
_First	alt.bas	/^  [_First]$/;"	E	line:3	enum:alt.Mode	access:private	file:' -- \
    bash -c "'$tarnock' tags -o - alt.bas | grep -v '^!_TAG_'"
check "xref: a line number nothing jumps to" 0 "10: 1 definition, 0 uses
alt.bas:11:1: label, sub alt.Run, local" -- "$tarnock" xref --by-name --name 10 alt.bas
# Parameters and the names procedures declare only with --locals.
check "tags without locals" 0 '0' -- bash -c "LC_ALL=C grep -ac 'access:local' tags || true"
check "tags --locals" 0 'Sum	ex/shop/code/modshop.bas	/^    Dim i As Integer, Sum As Currency$/;"	v	line:32	function:modShop.OrderTotal	access:local' -- \
    bash -c "'$tarnock' tags --locals -o tags ex && grep -P '^Sum\t' tags"
# readtags finds every definition xref knows, at its file and line (xref groups
# names without regard to case, so readtags matches them so too).
export LC_ALL=C
"$tarnock" xref --by-name --defs ex | sed -n 's/^\(ex\/[^:]*\):\([0-9]*\):[0-9]*: .*/\1 \2/p' | sort >want
"$tarnock" xref --by-name --defs ex | sed -n 's/^\([^ :]*\): [0-9]* definition.*/\1/p' | sort -u | while read -r name; do
    readtags -t tags -i -e -n "$name" | awk -F'\t' '{ for (i = 4; i <= NF; i++) if ($i ~ /^line:/) print $2, substr($i, 6) }'
done | sort >got
check "readtags finds each definition" 0 '' -- diff want got
check "readtags, case folded" 0 'pmCard' -- bash -c "readtags -t tags -i PMCARD | cut -f1"
check "tags pattern escapes" 0 '/^x = "a\/b\\\\c"$/' -- bash -c "printf 'x = \"a/b\\\\\\\\c\"\n' | sed 's/^/Const /' >esc.bas; '$tarnock' tags -o - esc.bas | grep -o '/^.*\$/' | sed 's/Const //'"
# The kind is one letter, as vim's :tselect shows it apart from the name;
# field values are escaped as readtags reads them back.
printf 'Public Property Get Value() As Long\r\nEnd Property\r\nDeclare Sub Beep Lib "C:\\W\tX" ()\r\n' >kinds.bas
check "tags kind letters and escaped values" 0 'Beep	kinds.bas	/^Declare Sub Beep Lib "C:\\W	X" ()$/;"	d	line:3	module:kinds	access:public	lib:C:\\W\tX
Value	kinds.bas	/^Public Property Get Value() As Long$/;"	g	line:1	module:kinds	access:public' -- \
    bash -c "'$tarnock' tags -o - kinds.bas | grep -v '^!_TAG_'"
check "readtags: the kind and the lib back" 0 'Beep	kinds.bas	/^Declare Sub Beep Lib "C:\\W	X" ()$/;"	kind:d	module:kinds	access:public	lib:C:\W	X' -- \
    bash -c "'$tarnock' tags -o kinds.tags kinds.bas && readtags -t kinds.tags -e Beep"
check "vim: the kind of a tag" 0 'g' -- bash -c "vim -es -u NONE -i NONE -N -c 'set tags=kinds.tags' -c 'call writefile([taglist(\"^Value\$\")[0].kind], \"kind\")' -c 'qa!' </dev/null >/dev/null 2>&1; cat kind"
check "tags pattern of a line with a CR inside: the part before it" 0 'A	cr.bas	/^Const A = 1 /;"	c	line:1	module:cr	access:private	file:' -- \
    bash -c "printf 'Const A = 1 \\r 2\\r\\n' >cr.bas && '$tarnock' tags -o - cr.bas | grep -v '^!_TAG_'"
# A file name with a tab or a line end cannot be in a tags file: its tags are
# left out with an error, the other files' written.
mkdir odd
for n in $'a\tb' $'c\nd' $'e\rf' ok; do printf 'Sub S_%s()\r\nEnd Sub\r\n' "${#n}${n:0:1}" >"odd/$n.bas"; done
check "tags, file names with a tab or a line end" 2 "tarnock: odd/a\\tb.bas: a tab or line end in the file name cannot be written in a tags file; its tags are left out
tarnock: odd/c\\nd.bas: a tab or line end in the file name cannot be written in a tags file; its tags are left out
tarnock: odd/e\\rf.bas: a tab or line end in the file name cannot be written in a tags file; its tags are left out" -- \
    "$tarnock" tags -o odd.tags odd
check "tags, file names with a tab or a line end: the rest written" 0 'S_2o	odd/ok.bas' -- bash -c "grep -v '^!_TAG_' odd.tags | cut -f1,2"
check "xref --json, file names with a tab or a line end escaped" 0 '"file": "odd/a\u0009b.bas"
"file": "odd/c\u000ad.bas"
"file": "odd/e\u000df.bas"' -- bash -c "'$tarnock' xref --by-name --json odd | grep -o '\"file\": \"odd/[a-z]\\\\u00[0-9a-f]*[a-z].bas\"'"

# vim jumps to a procedure through the tags file, also written elsewhere, and
# with ignorecase through the folded sort.
jump() { # jump TAGS NAME [VIM COMMAND]: the file and line vim lands on
    vim -es -u NONE -i NONE -N -c "set tags=$1 ${3:-}" -c "tag $2" \
        -c 'call writefile([expand("%:t") . ":" . line(".")], "jumped")' -c 'qa!' </dev/null >/dev/null 2>&1
    cat jumped 2>/dev/null
    rm -f jumped
}
check "vim :tag" 0 'modshop.bas:40' -- jump tags AddLine
check "vim :tag with ignorecase" 0 'modshop.bas:10' -- jump tags pmcard ignorecase
mkdir -p out
check "tags -o elsewhere" 0 '	../ex/shop/Shop.vbp	' -- bash -c "'$tarnock' tags -o out/tags ex/shop/Shop.vbp && grep -c . out/tags >/dev/null && grep -o '	\.\./ex/shop/code/CAccount.cls	' out/tags | head -n 1 | sed 's/code\/CAccount.cls/Shop.vbp/'"
check "vim :tag from a tags file elsewhere" 0 'CAccount.cls:29' -- jump out/tags Charge
# A symbolic link is replaced, never followed to a file; a pipe, and a link of
# the user's own to a pipe or a device, are written through.
echo real >real.tags
ln -s real.tags linked
check "tags onto a symbolic link: replaced" 0 'file AddLine real' -- bash -c "'$tarnock' tags -o linked ex && [ ! -L linked ] && echo file \$(grep -o '^AddLine' linked) \$(cat real.tags)"
mkfifo pipe
check "tags into a pipe" 0 'fifo AddLine' -- bash -c "cat pipe >piped & '$tarnock' tags -o pipe ex; wait; [ -p pipe ] && echo fifo \$(grep -o '^AddLine' piped)"
ln -s pipe pipelink
check "tags through a link to a pipe" 0 'fifo AddLine' -- bash -c "cat pipe >piped & '$tarnock' tags -o pipelink ex; wait; [ -L pipelink ] && echo fifo \$(grep -o '^AddLine' piped)"
check "tags to /dev/stdout" 0 'AddLine' -- bash -c "'$tarnock' tags -o /dev/stdout ex | grep -o '^AddLine'"
# Many files are read by several threads: the same tags as one file at a
# time, in the same order every time.
mkdir -p many
for i in $(seq 10 49); do printf 'Public Const Shared = %d\r\nSub S%d()\r\nEnd Sub\r\n' "$i" "$i" >"many/m$i.bas"; done
for f in many/*.bas; do "$tarnock" tags -o - "$f" | grep -v '^!_TAG_'; done | LC_ALL=C sort >one-by-one
check "tags of many files" 0 '' -- bash -c "'$tarnock' tags -o many.tags many && grep -v '^!_TAG_' many.tags | LC_ALL=C sort | diff one-by-one -"
check "tags of many files, in order" 0 "$(for i in $(seq 10 49); do echo "many/m$i.bas:$i"; done)" -- \
    bash -c "grep '^Shared	' many.tags | sed 's/^Shared	\([^	]*\)	.*= \([0-9]*\).*/\1:\2/'"
check "tags of many files, each run the same" 0 '' -- bash -c "'$tarnock' tags -o again.tags many && cmp many.tags again.tags"
check "tags write error" 2 "tarnock: nodir/tags: No such file or directory" -- "$tarnock" tags -o nodir/tags ex
check "tags of a missing file" 2 "tarnock: none.bas: No such file or directory" -- "$tarnock" tags -o t2 none.bas ex
check "tags of a missing file, the rest written" 0 'AddLine' -- bash -c "grep -o '^AddLine' t2"

check "examples are CRLF" 0 '0' -- bash -c "find '$examples/shop' -type f | xargs awk '!/\r\$/' | wc -l"
finish
