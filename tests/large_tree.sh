#!/usr/bin/env bash
# Every subcommand of a build's tarnock over a large generated tree: a tree of
# VB projects (scripts/gen-vb-tree.py) and one file of some 690,000 lines
# among them: some 3.4 million places (a name's use on a line) in all, and
# nearly a million in the one file.
# Checks each exit status, that nothing is written on stderr (so no sanitizer
# report either), that the JSON outputs parse and that xref's text and JSON
# agree on the places. Meant for the ASan+UBSan build:
#
#   bash tests/large_tree.sh build/asan
#
# The tree is generated once into BUILD/large-tree (about 100 MB) and kept;
# the outputs go through pipes, so little more is written.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:?usage: $0 BUILD_DIR}")
tarnock=$build/cli/tarnock
[ -x "$tarnock" ] || { echo "no $tarnock" >&2; exit 2; }
data=$build/large-tree
tree=$data/tree
big=$tree/Big/big.bas
lines=${TARNOCK_LARGE_LINES:-2000000}
export TARNOCK_INSTANCE=large-tree-$$
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnock-large.XXXXXX")
trap 'rm -rf "$work"' EXIT
started=$(date +%s)
failures=0

stamp="lines $lines, $(sha256sum scripts/gen-vb-tree.py | cut -c1-16)"
if [ "$(cat "$data/stamp" 2>/dev/null)" != "$stamp" ]; then
    rm -rf "$data" && mkdir -p "$tree/Big"
    python3 scripts/gen-vb-tree.py tree "$tree" --lines "$lines" --files $((lines / 500))
    python3 scripts/gen-vb-tree.py single "$big" --size 24M
    echo "$stamp" >"$data/stamp"
fi
mapfile -t files < <(cd "$tree" && find . -type f ! -name '*.vbp' | sort | sed "s|^\.|$tree|")
echo "tree: ${#files[@]} files, $(du -sh "$tree" | cut -f1), $(wc -l <"$big") lines in $big"

# run NAME STATUS CONSUMER -- COMMAND...: COMMAND's output goes to CONSUMER (a
# shell command reading standard input, whose output is kept in
# $work/NAME.out); COMMAND must exit with STATUS and write nothing on stderr,
# CONSUMER must succeed. Sets passed to 1 or 0.
run() {
    local name=$1 want=$2 consumer=$3
    shift 4
    local t0 rc
    t0=$(date +%s)
    set +e
    "$@" 2>"$work/$name.err" | bash -c "$consumer" >"$work/$name.out"
    local statuses=("${PIPESTATUS[@]}")
    set -e
    rc=${statuses[0]}
    if [ "$rc" != "$want" ] || [ "${statuses[1]}" != 0 ] || [ -s "$work/$name.err" ]; then
        echo "FAIL $name: status $rc (want $want), its reader's ${statuses[1]}"
        head -n 30 "$work/$name.err" | cut -c1-300
        failures=$((failures + 1))
        passed=0
    else
        passed=1
        echo "ok $name ($(($(date +%s) - t0)) s): $(head -c 200 "$work/$name.out")"
    fi
}

bytes='wc -c'
# JSON Lines: every line an object with the keys given.
json_lines() {
    echo "python3 -c 'import json, sys
n = 0
for line in sys.stdin.buffer:
    o = json.loads(line)
    assert isinstance(o, dict) and set(o) == set(sys.argv[1:]), line
    n += 1
assert n > 0, \"no objects\"
print(n, \"objects\")' $*"
}

# ---- xref, whose text and JSON count the same places --------------------------

# A place is a line FILE:LINE: use, or FILE:LINE: member .NAME.
uses='awk -v big="$big:" '\''/^[^:]*:[0-9]+: (use$|member [.])/ { n++; if (index($0, big) == 1) b++ }
    END { print n + 0, b + 0; if (n == 0) exit 1 }'\'''
run xref 0 "big='$big' && $uses" -- "$tarnock" xref --by-name "$tree"
xref_passed=$passed
# The whole document parsed; each object made None as it is read, so that
# memory stays near the text's size; the places counted as they go by.
xref_json=$(cat <<EOF
python3 -c '
import json, sys
places = {"all": 0, "big": 0}
def seen(pairs):
    if pairs[0][0] == "file" and pairs[1][0] == "line":
        places["all"] += 1
        places["big"] += pairs[0][1] == sys.argv[1]
    return None
doc = json.loads(sys.stdin.buffer.read(), object_pairs_hook=seen)
assert doc is None and places["all"] > 0
print(places["all"], places["big"])' '$big'
EOF
)
run xref-json 0 "$xref_json" -- "$tarnock" xref --by-name --json "$tree"
if [ "$xref_passed$passed" = 11 ] && [ "$(cat "$work/xref.out")" != "$(cat "$work/xref-json.out")" ]; then
    echo "FAIL xref and xref --json count other places: $(cat "$work/xref.out") against" \
         "$(cat "$work/xref-json.out")"
    failures=$((failures + 1))
fi
read -r all in_big <"$work/xref.out" || true
if [ "$xref_passed" = 1 ] && { [ "${all:-0}" -lt 2500000 ] || [ "${in_big:-0}" -lt 300000 ]; }; then
    echo "FAIL the tree is smaller than meant: ${all:-0} places, ${in_big:-0} in one file"
    failures=$((failures + 1))
fi
project=$tree/Project00/Project00.vbp
run xref-name-json 0 "python3 -m json.tool >/dev/null && echo parses" -- \
    "$tarnock" xref --by-name --json --name mCount "$tree"
run xref-name-missing 1 "$bytes" -- "$tarnock" xref --by-name --name NoSuchNameAnywhere "$project"
run xref-defs 0 "$bytes" -- "$tarnock" xref --by-name --defs --keywords --designer "$project"

# ---- xref bound, whose text and JSON list the same uses -------------------------

# A use is a line FILE:LINE:COLUMN: ROLE[, builtin|external|unresolved].
bound_uses='awk '\''/^[^:]*:[0-9]+:[0-9]+: [a-z]+(, (builtin|external|unresolved))?$/ { n++ }
    END { print n + 0; if (n == 0) exit 1 }'\'''
run xref-bound 0 "$bound_uses" -- "$tarnock" xref "$tree"
bound_passed=$passed
bound_json=$(cat <<EOF
python3 -c '
import json, sys
uses = 0
def seen(pairs):
    global uses
    uses += any(k == "binds" for k, _ in pairs)
    return None
assert json.loads(sys.stdin.buffer.read(), object_pairs_hook=seen) is None and uses > 0
print(uses)'
EOF
)
run xref-bound-json 0 "$bound_json" -- "$tarnock" xref --json "$tree"
if [ "$bound_passed$passed" = 11 ] && [ "$(cat "$work/xref-bound.out")" != "$(cat "$work/xref-bound-json.out")" ]; then
    echo "FAIL xref and xref --json list other uses: $(cat "$work/xref-bound.out") against" \
         "$(cat "$work/xref-bound-json.out")"
    failures=$((failures + 1))
fi

# ---- tags -----------------------------------------------------------------------

run tags 0 "$bytes" -- "$tarnock" tags --locals --designer -o "$work/tags" "$tree"
if ! head -n 1 "$work/tags" | grep -q '^!_TAG_' || [ "$(grep -vc '^!_TAG_' "$work/tags")" -lt 100000 ]; then
    echo "FAIL tags: $(wc -l <"$work/tags") lines, header $(head -n 1 "$work/tags")"
    failures=$((failures + 1))
fi
run tags-stdout 0 "$bytes" -- "$tarnock" tags -o - "$project"

# ---- find and the line commands --------------------------------------------------

run find 0 "$bytes" -- "$tarnock" find --column mcount "$tree"
run find-count 0 "$bytes" -- "$tarnock" find -c --comments --strings Total "${files[@]}"
run find-json 0 "$(json_lines file line column text)" -- "$tarnock" find --json --utf8 rs "$tree"
run find-missing 1 "$bytes" -- "$tarnock" find NoSuchNameAnywhere "$tree"
run strip 0 "$bytes" -- "$tarnock" strip "${files[@]}"
run statements 0 "$bytes" -- "$tarnock" statements "${files[@]}"
run statements-count 0 "$bytes" -- "$tarnock" statements --count --physical "$big"
run words 0 "$bytes" -- "$tarnock" words "${files[@]}"
run expand 0 "$bytes" -- "$tarnock" expand -w 4 "${files[@]}"
run fields 0 "$bytes" -- bash -c "'$tarnock' fields -d ' ,:()' <'$big'"

# ---- the frame and the disk ------------------------------------------------------

run exports 0 "$bytes" -- "$tarnock" exports
run call 0 "$bytes" -- "$tarnock" call NOCOMMENT "$(head -c 20000 "$big" | tr -d '\r\n\\')"
run diskroom 0 "$bytes" -- "$tarnock" diskroom --drive "D=$tree" 'D:\'

echo "large tree: $failures failed, $(($(date +%s) - started)) s"
exit $((failures != 0))
