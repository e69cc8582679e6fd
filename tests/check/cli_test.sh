#!/usr/bin/env bash
# tarnock check: the output formats, exit statuses, choosing, baseline, and the
# fixes on a copy of the examples, checked again afterwards.
set -u
tarnock=$(realpath "$1")
examples=$(realpath "$2")
schema=$3
source "$(dirname "$0")/../support/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# ---- Output and exit statuses ----------------------------------------------------

mkdir m
printf 'Option Explicit\r\nSub A()\r\n  Stop\r\n  x = ""\r\nEnd Sub\r\n' >m/a.bas
check "text: FILE:LINE:COLUMN: severity: message [Name]" 1 \
"m/a.bas:2:5: hint: Member 'A' is public without saying so [ImplicitPublicMember]
m/a.bas:2:5: suggestion: Procedure 'A' is not used [ProcedureNotUsed]
m/a.bas:3:3: warning: Stop statement [StopKeyword]
m/a.bas:4:7: suggestion: \"\" can be vbNullString [EmptyStringLiteral]" -- "$tarnock" check m
check "--fail-on error: findings below it give 0" 0 "m/a.bas:3:3: warning: Stop statement [StopKeyword]" -- \
    "$tarnock" check --fail-on error --select StopKeyword m
check "--fail-on hint" 1 "m/a.bas:2:5: hint: Member 'A' is public without saying so [ImplicitPublicMember]" -- \
    "$tarnock" check --fail-on hint --select hint m
check "only suggestions: 0" 0 "m/a.bas:2:5: suggestion: Procedure 'A' is not used [ProcedureNotUsed]
m/a.bas:4:7: suggestion: \"\" can be vbNullString [EmptyStringLiteral]" -- \
    "$tarnock" check --select suggestion m
check "--ignore a name and a severity" 0 "" -- "$tarnock" check --ignore StopKeyword,hint --ignore suggestion m
check "--select an unknown name" 2 "tarnock: check: --select: unknown inspection or severity: Nope" -- \
    "$tarnock" check --select Nope m
# Every file is read before any is checked: the error comes first.
check "a missing file: 2, the others still checked" 2 "tarnock: missing.bas: No such file or directory
m/a.bas:3:3: warning: Stop statement [StopKeyword]" -- "$tarnock" check --select StopKeyword m missing.bas
check "--explain NAME" 0 "StopKeyword (warning, no fix)
  Stop statement

  Stop halts in the IDE and ends a compiled program with an error message. It
  is left from debugging." -- "$tarnock" check --explain stopkeyword
check_line "--explain alone lists them" '^ObsoleteCallStatement +suggestion +fix$' -- "$tarnock" check --explain
check "--format json" 1 '{"file": "m/a.bas", "line": 3, "column": 3, "end_line": 3, "end_column": 7, "severity": "warning", "inspection": "StopKeyword", "message": "Stop statement", "line_text": "Stop", "fix": false}' -- \
    "$tarnock" check --format json --select StopKeyword m

# A project: the files it names, in its own directory's tarnock.toml.
mkdir -p p/sub
printf 'Type=Exe\r\nModule=A; sub\\a.bas\r\n' >p/P.vbp
printf 'Sub A()\r\n  Stop\r\nEnd Sub\r\n' >p/sub/a.bas
cp p/sub/a.bas p/b.bas
check "a project's files" 1 "p/sub/a.bas:2:3: warning: Stop statement [StopKeyword]" -- \
    "$tarnock" check --select StopKeyword p/P.vbp

# ---- tarnock.toml and annotations ----------------------------------------------------

printf '[check]\nignore = ["hint", "OptionExplicit", "ProcedureNotUsed", "ShadowedDeclaration"]\nfail-on = "error"\n[[check.paths]]\npath = "sub/*"\nignore = ["StopKeyword"]\n' >p/tarnock.toml
check "tarnock.toml: settings, per path, fail-on" 0 "p/b.bas:2:3: warning: Stop statement [StopKeyword]" -- \
    "$tarnock" check p
check "--fail-on overrides the file's" 1 "p/b.bas:2:3: warning: Stop statement [StopKeyword]" -- \
    "$tarnock" check --fail-on warning p
check "--no-config" 1 "p/b.bas:2:3: warning: Stop statement [StopKeyword]
p/sub/a.bas:2:3: warning: Stop statement [StopKeyword]" -- "$tarnock" check --no-config --select StopKeyword p
check "tarnock.toml found above the file's directory" 0 "" -- "$tarnock" check p/sub/a.bas
printf '[check]\nselect = "warning"\n' >p/tarnock.toml
check "a bad tarnock.toml is an error, the file still checked" 2 "tarnock: $work/p/tarnock.toml:2:10: select must be an array of strings
p/b.bas:2:3: warning: Stop statement [StopKeyword]" -- "$tarnock" check --select StopKeyword p/b.bas
rm p/tarnock.toml
printf "'@IgnoreModule OptionExplicit\r\nSub A()\r\n  '@Ignore StopKeyword\r\n  Stop\r\n  Stop\r\nEnd Sub\r\n" >m/ann.bas
check "'@Ignore and '@IgnoreModule" 1 "m/ann.bas:5:3: warning: Stop statement [StopKeyword]" -- \
    "$tarnock" check --ignore hint,ProcedureNotUsed m/ann.bas
printf "'@IgnoreModule ProcedureNotUsed\r\nOption Explicit\r\nPrivate Sub A()\r\n  '@Ignore VariableNotUsed\r\n  Dim x As Long\r\n  Dim y As Long\r\nEnd Sub\r\n" >m/ann2.bas
check "annotations turn off inspections on the bindings" 1 "m/ann2.bas:6:7: warning: Variable 'y' is never read [VariableNotUsed]" -- \
    "$tarnock" check m/ann2.bas

# ---- Baseline ------------------------------------------------------------------------

printf 'Sub A()\r\n  Stop\r\nEnd Sub\r\n' >m/base.bas
"$tarnock" check --select StopKeyword --write-baseline base.jsonl m/base.bas >/dev/null
check "baseline: the saved findings are not reported" 0 "" -- \
    "$tarnock" check --select StopKeyword --baseline base.jsonl m/base.bas
# Lines moved and re-indented: still the old finding; a new one is reported.
printf "' moved\r\nSub A()\r\n    Stop\r\n  Stop\r\nEnd Sub\r\n" >m/base.bas
check "baseline: a moved line stays known, a new one is reported" 1 "m/base.bas:4:3: warning: Stop statement [StopKeyword]" -- \
    "$tarnock" check --select StopKeyword --baseline base.jsonl m/base.bas
printf 'junk\n' >bad.jsonl
check "a bad baseline" 2 "tarnock: bad.jsonl: line 1: not a finding (a JSON object with file, inspection and line_text)" -- \
    "$tarnock" check --baseline bad.jsonl m/base.bas

# ---- SARIF ---------------------------------------------------------------------------

"$tarnock" check --format sarif "$examples" >out.sarif
if [ ! -f "$schema" ]; then
    echo "SKIP SARIF schema validation: $schema is not there"
else
    python3 - "$schema" out.sarif <<'PY' || { echo "FAIL SARIF output does not validate"; failures=$((failures + 1)); }
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
doc = json.load(open(sys.argv[2]))
jsonschema.validate(doc, schema)
run = doc["runs"][0]
assert len(doc["runs"]) == 1
rules = [r["id"] for r in run["tool"]["driver"]["rules"]]
assert len(rules) == len(set(rules)) and "OptionExplicit" in rules
assert run["results"], "no results"
for r in run["results"]:
    assert rules[r["ruleIndex"]] == r["ruleId"]
    assert r["locations"][0]["physicalLocation"]["region"]["startLine"] >= 1
assert any("fixes" in r for r in run["results"]), "no fixes"
PY
fi

# ---- Fixes on a copy of the examples ---------------------------------------------------

cp -r "$examples" ex
cp -r "$examples" ex2
# Line ends of both kinds, bytes 0x80-0xFF and no last line end.
printf 'Global g$\r\nSub A()\n  Call Foo("\xe9\x80\xff", 2)\r\n  Let x = 1 '"'"' \xe9\r\n  While x\n    x = x - 1\n  Wend\r\nEnd Sub' >ex/mixed.bas
cp ex/mixed.bas ex2/mixed.bas
# Unused declarations: removed where the line holds nothing else, the last
# line's removal keeping the missing line end.
printf 'Option Explicit\r\nPrivate Const Unused As Long = 1\r\nPrivate Sub S()\n  Dim a As Long\r\n  Dim b As Long '"'"' kept\r\n  Const K = 2\n  Debug.Print "\xe9\x80"\r\nEnd Sub\r\nPrivate z As Long' >ex/unused.bas
cp ex/unused.bas ex2/unused.bas
# Several names in one statement: split where the statement has its line to
# itself, the comment kept on the first line.
printf 'Option Explicit\r\nPrivate Const A = 1, B = A + 1\r\nPrivate Sub S()\r\n\tDim p As Long, q As String '"'"' \xe9\r\n  Dim r As Long, s As Long: r = 1: s = r\r\n  Debug.Print A, B, p, q\r\nEnd Sub\r\n' >ex/split.bas
cp ex/split.bas ex2/split.bas
fixable=$("$tarnock" check --explain | awk '$3 == "fix" {print $1}' | paste -sd, -)
"$tarnock" xref --by-name --json --defs ex >before.json
"$tarnock" check --format json ex >before.jsonl
"$tarnock" check --diff ex2 >fixes.diff
check "--diff changes nothing" 0 "" -- diff -r ex ex2
"$tarnock" check --fix ex >/dev/null
"$tarnock" check --format json --select "$fixable" ex >after.jsonl
"$tarnock" xref --by-name --json --defs ex >after.json
python3 - before.jsonl after.jsonl before.json after.json "$examples" <<'PY' || failures=$((failures + 1))
import json, os, sys
before = [json.loads(l) for l in open(sys.argv[1])]
after = [json.loads(l) for l in open(sys.argv[2])]
assert any(f["fix"] for f in before), "nothing to fix in the examples"
left = [f for f in after if f["fix"]]
assert not left, "fixable findings left: %r" % left[:3]
fixed = {f["inspection"] for f in before if f["fix"]}
print("fixed inspections:", ", ".join(sorted(fixed)))
# The same declarations, wherever their lines went, less the ones removed:
# unused variables and constants, at least those reported as fixable before.
def decls(path):
    out = set()
    for n in json.load(open(path))["names"]:
        for d in n["definitions"]:
            out.add((n["name"], d["kind"], d["scope"], d["access"], d["file"]))
    return out
a, b = decls(sys.argv[3]), decls(sys.argv[4])
assert b <= a, "declarations added: %r" % sorted(b - a)[:5]
removed = {(d[0], d[4]) for d in a - b}
assert all(d[1] in ("variable", "const") for d in a - b), sorted(a - b)[:5]
reported = {(f["message"].split("'")[1], f["file"]) for f in before
            if f["fix"] and f["inspection"] in ("VariableNotUsed", "ConstantNotUsed")}
# (xref lists module-level declarations; the locals removed are seen in unused.bas)
reported &= {(d[0], d[4]) for d in a}
assert reported and reported <= removed, "not removed: %r" % sorted(reported - removed)[:5]
print("declarations removed:", len(removed))
# Bytes outside the edits as they were: the line ends of every line, the bytes
# 0x80-0xFF and a missing last line end.
import difflib, re
def ends(line):
    return b"\r\n" if line.endswith(b"\r\n") else b"\n" if line.endswith(b"\n") else b""
changed = 0
declaration = re.compile(rb"^\s*(Dim|Private|Static|Const)\b", re.I)
# A statement split: the names of one declaration on lines of their own.
declares = re.compile(rb"^\s*(Dim|Private|Public|Static|Const|Global)\b", re.I)
for root, _, files in os.walk("ex"):
    for name in files:
        if name in ("unused.bas", "split.bas"):
            continue
        new = open(os.path.join(root, name), "rb").read()
        orig_path = os.path.join(root.replace("ex", "ex2", 1), name)
        old = open(orig_path, "rb").read()
        if old == new:
            continue
        changed += 1
        assert old.endswith(b"\n") == new.endswith(b"\n"), name + ": last line end"
        o, n = old.splitlines(True), new.splitlines(True)
        for tag, i1, i2, j1, j2 in difflib.SequenceMatcher(None, o, n, autojunk=False).get_opcodes():
            if tag == "replace":
                block = n[j1:j2]
                if len(block) != i2 - i1:
                    block = [l for l in block if l.strip() != b"Option Explicit"]
                if len(block) > i2 - i1 and all(declares.match(l) for l in o[i1:i2] + block):
                    assert {ends(l) for l in block} <= {ends(l) for l in o[i1:i2]}, name
                    assert [c for l in o[i1:i2] for c in l if c >= 0x80] == \
                        [c for l in block for c in l if c >= 0x80], name
                    continue
                assert i2 - i1 == len(block), "%s: lines %d-%d replaced by %d" % (name, i1, i2, j2 - j1)
                for x, y in zip(o[i1:i2], block):
                    assert ends(x) == ends(y), "%s: line end changed: %r %r" % (name, x, y)
                    assert [c for c in x if c >= 0x80] == [c for c in y if c >= 0x80], name
            elif tag == "delete":
                assert all(declaration.match(l) for l in o[i1:i2]), (name, o[i1:i2])
            elif tag == "insert":
                assert all(l.strip() == b"Option Explicit" or declares.match(l)
                           for l in n[j1:j2]), (name, n[j1:j2])
assert changed > 3, "only %d files changed" % changed
mixed = open("ex/mixed.bas", "rb").read()
unused = open("ex/unused.bas", "rb").read()
split = open("ex/split.bas", "rb").read()
assert split == b'Option Explicit\r\nPrivate Const A = 1\r\nPrivate Const B = A + 1\r\nPrivate Sub S()\r\n\tDim p As Long \' \xe9\r\n\tDim q As String\r\n  Dim r As Long, s As Long: r = 1: s = r\r\n  Debug.Print A, B, p, q\r\nEnd Sub\r\n', split
assert unused == b'Option Explicit\r\nPrivate Sub S()\n  Dim b As Long \' kept\r\n  Debug.Print "\xe9\x80"\r\nEnd Sub', unused
assert mixed == b'Option Explicit\r\nPublic g As String\r\nPublic Sub A()\n  Foo "\xe9\x80\xff", 2\r\n  x = 1 \' \xe9\r\n  Do While x\n    x = x - 1\n  Loop\r\nEnd Sub', mixed
PY
# The diff made before, applied with patch, gives the files --fix wrote.
(cd ex2 && patch -s -p0 -d .. <../fixes.diff >/dev/null) ||
    { echo "FAIL patch did not apply the --diff output"; failures=$((failures + 1)); }
check "--diff applied is --fix" 0 "" -- diff -r ex ex2
check "--fix again: nothing more to fix" 0 "" -- "$tarnock" check --diff --select "$fixable" --fail-on error ex

# ---- Workers -------------------------------------------------------------------

# The files are checked on workers and written in their order: one thread and
# several write the same bytes, in every format, for the fixes and the
# baseline as well.
python3 "$examples/../scripts/gen-vb-tree.py" tree gen --lines 40000 --files 300 --seed 5 >/dev/null 2>&1
for format in text json sarif; do
    "$tarnock" check -j1 --format "$format" gen >"one.$format" 2>&1
    same_bytes "-j1 and -j8 write the same ($format)" "one.$format" -- \
        "$tarnock" check -j8 --format "$format" gen
done
check_line "the generated tree has findings in many files" '^[1-9][0-9][0-9]$' -- \
    sh -c "cut -d: -f1 one.text | sort -u | wc -l"
"$tarnock" check -j1 --diff gen >one.diff 2>&1
check_line "the generated tree has fixes" '^[1-9]' -- sh -c "grep -c '^+++ ' one.diff"
same_bytes "-j1 and -j8: the same fixes" one.diff -- "$tarnock" check -j8 --diff gen
"$tarnock" check -j1 --write-baseline one.base gen >/dev/null 2>&1
"$tarnock" check -j8 --write-baseline eight.base gen >/dev/null 2>&1
check "-j1 and -j8: the same baseline" 0 "" -- cmp one.base eight.base

finish
