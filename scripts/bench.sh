#!/usr/bin/env bash
# Measures the tarnock command beside the standard tools on the same generated
# VB6 sources, in one run: strip against sed, find against grep, expand against
# expand, xref and tags against ctags -R. Times are hyperfine medians, a command
# and its baseline run in turns; peak resident memory comes from GNU time.
# Prints a Markdown table of the ratios and the goals; the library benchmark
# (scripts/bench-lib.sh, when present) runs first and its table is printed
# before this one. The tables are those of docs/speed.md, to be put there in
# place of the old ones.
#
#   scripts/bench.sh [--quick] [--no-lib] [--runs N]
#
#   --quick    a small input (50,000 lines, 64 MB single file), fewer runs
#   --no-lib   leave out the library benchmark
#   --lsp      only the language server: scripts/bench-lsp.py drives
#              `tarnock lsp` over stdio on the 1 M-line tree
#   --runs N   timed runs per command (default 10; 5 with --quick)
#
# Inputs are generated once by scripts/gen-vb-tree.py into build/bench-data/
# and kept; results (hyperfine JSON, the table) go to build/bench-data/results/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/common.sh

quick=0
lsp_only=0
lib=1
runs=
while [ $# -gt 0 ]; do
    case "$1" in
    --quick) quick=1 ;;
    --no-lib) lib=0 ;;
    --lsp)
        lsp_only=1
        lib=0
        ;;
    --runs)
        runs=${2:?--runs needs a number}
        shift
        ;;
    -h | --help)
        sed -n '2,19s/^# \{0,1\}//p' "$0"
        exit 0
        ;;
    *)
        echo "bench.sh: unknown option $1" >&2
        exit 2
        ;;
    esac
    shift
done

bash scripts/deps.sh "${TARNOCK_BASE_PACKAGES[@]}" hyperfine universal-ctags ripgrep time sed \
    grep coreutils util-linux

if [ "$quick" = 1 ]; then
    lines=50000 files=100 big=64M warmup=1 runs=${runs:-5}
else
    lines=1000000 files=2000 big=1G warmup=3 runs=${runs:-10}
fi

lib_table=
if [ "$lib" = 1 ] && [ -f scripts/bench-lib.sh ]; then
    lib_args=()
    if [ "$quick" = 1 ] && grep -q -- '--quick' scripts/bench-lib.sh; then
        lib_args+=(--quick)
    fi
    lib_table=$(bash scripts/bench-lib.sh "${lib_args[@]}")
fi

# The tool, built for speed.
jobs=$((TARNOCK_JOBS > 8 ? 8 : TARNOCK_JOBS))
cmake -S . -B build/bench-tool -DCMAKE_BUILD_TYPE=Release -DTARNOCK_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench-tool -j"$jobs" --target tarnock_cli >/dev/null
tarnock=$root/build/bench-tool/cli/tarnock

# The language server on a tree of its own (the driver adds each project's
# globals module to it): initialize to indexed, request latencies, a
# keystroke to its diagnostics, peak memory.
lsp_bench() {
    local sum tree
    sum=$(cat "$root/scripts/gen-vb-tree.py" "$root/scripts/bench-lsp.py" | sha1sum | cut -c1-12)
    tree=$root/build/bench-data/lsp-$sum/tree
    [ -d "$tree" ] || python3 "$root/scripts/gen-vb-tree.py" tree "$tree" --lines 1000000 --files 2000 \
        --seed 1 >/dev/null
    mkdir -p "$root/build/bench-data/results"
    python3 "$root/scripts/bench-lsp.py" "$tarnock" "$tree" --json "$root/build/bench-data/results/lsp.json"
}
if [ $lsp_only = 1 ]; then
    lsp_bench
    exit 0
fi

# The inputs: a tree of projects, the same sources concatenated into one file
# for the line commands, and one large file for the memory of the streaming
# commands. A change to the generator makes new ones.
gen_sum=$(sha1sum scripts/gen-vb-tree.py | cut -c1-12)
data=$root/build/bench-data/$lines-$files-$big-$gen_sum
if [ ! -f "$data/done" ]; then
    rm -rf "$data"
    mkdir -p "$data"
    python3 scripts/gen-vb-tree.py tree "$data/tree" --lines "$lines" --files "$files" --seed 1
    python3 scripts/gen-vb-tree.py tree "$data/win" --lines "$lines" --files "$files" --seed 3 \
        --windows
    (cd "$data" && find tree -type f \( -name '*.bas' -o -name '*.cls' -o -name '*.frm' \) |
        LC_ALL=C sort | xargs cat >all.bas)
    python3 scripts/gen-vb-tree.py single "$data/big.bas" --size "$big" --seed 2
    touch "$data/done"
fi
results=$root/build/bench-data/results
rm -rf "$results"
mkdir -p "$results"
cd "$data"

# Peak resident memory of one run, in KB; the output goes through a pipe, as
# in the timed runs (grep, for one, takes a shortcut when writing to /dev/null).
peak_kb() {
    /usr/bin/time -f %M -o "$results/rss.tmp" sh -c "$1" | cat >/dev/null || true
    tail -n 1 "$results/rss.tmp"
}

# in_turns RESULT -n NAME COMMAND -n NAME COMMAND...: times the commands with
# hyperfine taking turns, one run each a round (after the warm-up), so that a
# machine whose speed drifts from minute to minute (a shared one) slows all
# alike; RESULT.json holds each command's times, their median, and each
# round's ratio of the first command's time to the second's.
in_turns() {
    local result=$1 round
    shift
    hyperfine --style none --warmup "$warmup" --runs 1 --output=pipe -i "$@" >/dev/null
    for round in $(seq "$runs"); do
        hyperfine --style none --runs 1 --output=pipe -i --export-json "$result.round$round.json" \
            "$@" >/dev/null
    done
    python3 - "$result" "$runs" <<'MERGE' >&2
import json, statistics, sys
prefix, rounds = sys.argv[1], int(sys.argv[2])
parts = [json.load(open("%s.round%d.json" % (prefix, r)))["results"] for r in range(1, rounds + 1)]
merged = []
for k in range(len(parts[0])):
    times = [p[k]["times"][0] for p in parts]
    merged.append({
        "command": parts[0][k]["command"], "times": times,
        "median": statistics.median(times), "mean": statistics.mean(times),
        "min": min(times), "max": max(times),
        "user": statistics.mean(p[k]["user"] for p in parts),
        "system": statistics.mean(p[k]["system"] for p in parts),
        "exit_codes": [c for p in parts for c in p[k].get("exit_codes", [])]})
ratios = [a / b for a, b in zip(merged[0]["times"], merged[1]["times"])]
json.dump({"results": merged, "ratios": ratios}, open(prefix + ".json", "w"))
for r in merged:
    print("  %-44s median %8.1f ms  min %8.1f ms  max %8.1f ms" % (
        r["command"][:44], r["median"] * 1e3, r["min"] * 1e3, r["max"] * 1e3))
print("  ratio per round: median %.3f, from %.3f to %.3f" % (
    statistics.median(ratios), min(ratios), max(ratios)))
MERGE
    rm -f "$result".round*.json
}

# pair NAME COMMAND BASELINE_NAME BASELINE: times both in turns and records
# them and the peak memory in results/pairs.tsv.
pair() {
    local name=$1 cmd=$2 base_name=$3 base=$4
    echo "== $name against $base_name" >&2
    in_turns "$results/$name" -n "$name" "$cmd" -n "$base_name" "$base"
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$cmd" "$base_name" "$base" \
        "$(peak_kb "$cmd")" "$(peak_kb "$base")" >>"$results/pairs.tsv"
}

: >"$results/pairs.tsv"
pair "tarnock strip" "$tarnock strip all.bas" "sed \"s/'.*//\"" "LC_ALL=C sed \"s/'.*//\" all.bas"
pair "tarnock find rs" "$tarnock find rs all.bas" "grep -n -w -i rs" "LC_ALL=C grep -n -w -i rs all.bas"
pair "tarnock expand -w 4" "$tarnock expand -w 4 all.bas" "expand -t 4" "expand -t 4 all.bas"
pair "tarnock xref" "$tarnock xref --by-name tree" "ctags -R" "ctags -R -f ctags.tags tree"
if "$tarnock" --help | grep -Eq '^ +tags( |$)'; then
    if "$tarnock" tags --help | grep -Eq -- '(^| )-o[, ]'; then
        tags_cmd="$tarnock tags tree -o tarnock.tags"
    else
        tags_cmd="$tarnock tags tree"
    fi
    pair "tarnock tags" "$tags_cmd" "ctags -R" "ctags -R -f ctags.tags tree"
    # ctags made to read the classes and forms as Basic too, for comparison.
    pair "tarnock tags " "$tags_cmd" "ctags -R, .cls .frm as Basic" \
        "ctags -R --langmap=Basic:+.cls.frm -f ctags.tags tree"
fi

# find over whole trees against rg (all files, and only the VB sources), for
# a rare, a common and a one-letter name; on the tree shaped like a copied
# Windows application too; and on one large file.
vb_glob="--iglob=*.{bas,cls,frm,ctl,pag,dob,dsr,vb,vbs,bi}"
for shape in tree win; do
    for name in ShipmentTotal rs i; do
        pair "tarnock find $name $shape" "$tarnock find $name $shape" "rg -n -w -i $name" \
            "rg -n -w -i $name $shape"
        pair "tarnock find $name $shape " "$tarnock find $name $shape" "rg -n -w -i $name, VB files" \
            "rg -n -w -i '$vb_glob' $name $shape"
    done
done
pair "tarnock find rs, one file" "$tarnock find rs all.bas" "rg -n -w -i rs" "rg -n -w -i rs all.bas"
# xref and tags against ctags reading the same files, on all cores and on one:
# ctags told to read as Basic the VB sources in any case of their extension
# (a copied Windows tree has .BAS, .Cls and .frm side by side) and nothing
# else (no .sql, no .ini).
vb_exts=""
for e in bas cls frm ctl; do
    vb_exts="$vb_exts.$e.${e^^}.${e^}"
done
ctags_vb="ctags -R --languages=Basic --langmap=Basic:$vb_exts -f ctags.tags"
for shape in tree win; do
    pair "tarnock xref $shape" "$tarnock xref --by-name $shape" "ctags -R, VB files" "$ctags_vb $shape"
    pair "tarnock xref bound $shape" "$tarnock xref $shape" "ctags -R, VB files" "$ctags_vb $shape"
    pair "tarnock tags $shape" "$tarnock tags -o tarnock.tags $shape" "ctags -R, VB files" \
        "$ctags_vb $shape"
done
for shape in tree win; do
    pair "tarnock xref $shape, one core" "taskset -c 0 $tarnock xref --by-name $shape" \
        "ctags -R, VB files, one core" "taskset -c 0 $ctags_vb $shape"
    pair "tarnock xref bound $shape, one core" "taskset -c 0 $tarnock xref $shape" \
        "ctags -R, VB files, one core" "taskset -c 0 $ctags_vb $shape"
    pair "tarnock tags $shape, one core" "taskset -c 0 $tarnock tags -o tarnock.tags $shape" \
        "ctags -R, VB files, one core" "taskset -c 0 $ctags_vb $shape"
done

# The workspace: the whole tree loaded and bound (refs of a name, which reads
# every file once), against ctags over the same .bas .cls .frm .ctl files;
# then one 5,000-line module replaced and bound again, by itself.
first=$(find tree -name '*.bas' | LC_ALL=C sort | head -n 1)
pair "tarnock refs (load and bind)" "$tarnock refs $first:1:1 tree" \
    "ctags -R, .bas .cls .frm .ctl" "ctags -R --langmap=Basic:+.cls.frm.ctl -f ctags.tags tree"
# The bound cross-reference: the same load and bind, then every use listed
# under its declaration (about three times the bytes of the listing by name).
pair "tarnock xref, bound" "$tarnock xref tree" \
    "ctags -R, .bas .cls .frm .ctl" "ctags -R --langmap=Basic:+.cls.frm.ctl -f ctags.tags tree"
cmake -S "$root" -B "$root/build/bench-ws" -DCMAKE_BUILD_TYPE=Release -DTARNOCK_BUILD_TESTS=OFF \
    -DTARNOCK_BUILD_BENCH=ON >/dev/null
cmake --build "$root/build/bench-ws" -j"$jobs" --target workspace_replace >/dev/null
"$root/build/bench-ws/bench/workspace_replace" tree >"$results/workspace.tsv"

# check with every inspection against loading and binding the same files
# (refs on one name reads and binds the whole tree), and ctags -R, in
# turns; the counts per inspection go to results/check-counts.txt.
first=$(cd tree && find . -name '*.bas' | LC_ALL=C sort | head -n 1)
check_cmd="$tarnock check --fail-on error tree"
bind_cmd="$tarnock refs tree/${first#./}:1:1 tree"
echo "== tarnock check against loading and binding, and ctags -R" >&2
in_turns "$results/tarnock check" -n "tarnock check" "$check_cmd" -n "load and bind" "$bind_cmd" \
    -n "ctags -R" "$ctags_vb tree"
printf '%s\t%s\t%s\t%s\t%s\t%s\n' "tarnock check" "$check_cmd" "load and bind (refs)" "$bind_cmd" \
    "$(peak_kb "$check_cmd")" "$(peak_kb "$bind_cmd")" >>"$results/pairs.tsv"
$tarnock check --format json --fail-on error tree |
    sed -n 's/.*"inspection": "\([A-Za-z]*\)".*/\1/p' | sort | uniq -c | sort -rn >"$results/check-counts.txt"

# Scaling: xref over 1, 2, 4 and 8 copies of the tree, time and peak memory,
# by name and bound.
: >"$results/scale.tsv"
: >"$results/scale-bound.tsv"
for copies in 1 2 4 8; do
    dirs=()
    for k in $(seq 1 "$copies"); do
        [ -d "copy$k" ] || cp -r tree "copy$k"
        dirs+=("copy$k")
    done
    bytes=$(find "${dirs[@]}" -type f \( -iname '*.bas' -o -iname '*.cls' -o -iname '*.frm' \) \
        -printf '%s\n' | awk '{s += $1} END {print s}')
    hyperfine --style basic --warmup 1 --runs 3 --output=pipe -i \
        --export-json "$results/scale-$copies.json" "$tarnock xref --by-name ${dirs[*]}" >&2
    printf '%s\t%s\t%s\n' "$copies" "$bytes" "$(peak_kb "$tarnock xref --by-name ${dirs[*]}")" \
        >>"$results/scale.tsv"
    hyperfine --style basic --warmup 1 --runs 3 --output=pipe -i \
        --export-json "$results/scale-bound-$copies.json" "$tarnock xref ${dirs[*]}" >&2
    printf '%s\t%s\t%s\n' "$copies" "$bytes" "$(peak_kb "$tarnock xref ${dirs[*]}")" \
        >>"$results/scale-bound.tsv"
done

# Peak memory on the large single file: the streaming commands stay flat.
: >"$results/big.tsv"
for spec in "tarnock strip|$tarnock strip big.bas" "sed|LC_ALL=C sed \"s/'.*//\" big.bas" \
    "tarnock find rs|$tarnock find rs big.bas" "grep|LC_ALL=C grep -n -w -i rs big.bas"; do
    echo "== peak memory on big.bas: ${spec%%|*}" >&2
    start=$(date +%s.%N)
    kb=$(peak_kb "${spec#*|}")
    end=$(date +%s.%N)
    printf '%s\t%s\t%s\n' "${spec%%|*}" "$kb" "$(awk "BEGIN {print $end - $start}")" \
        >>"$results/big.tsv"
done

sources=$(find tree -type f \( -name '*.bas' -o -name '*.cls' -o -name '*.frm' \) -printf '%s\n' |
    awk '{s += $1} END {print s}')
nfiles=$(find tree -type f \( -name '*.bas' -o -name '*.cls' -o -name '*.frm' \) | wc -l)
nbas=$(find tree -type f -name '*.bas' | wc -l)
model=$(lscpu | sed -n 's/^Model name: *//p' | head -n 1)
cores=$(nproc)
table=$(python3 - "$results" "$sources" "$nfiles" "$nbas" "$(wc -l <all.bas)" \
    "$(stat -c %s big.bas)" "$model" "$cores" "$runs" <<'EOF'
import json, statistics, sys, time
results, sources, nfiles, nbas, nlines, bigsize, model, cores, runs = sys.argv[1:]
sources, nfiles, nbas, nlines, bigsize = map(int, (sources, nfiles, nbas, nlines, bigsize))

def secs(s):
    return "%.3f s" % s if s < 10 else "%.1f s" % s

def mb(kb):
    return "%.1f MB" % (int(kb) / 1024.0) if kb else "?"

goals = {
    "tarnock strip": ("<= 0.5x sed", lambda r, m: r <= 0.5),
    "tarnock find rs": ("< grep", lambda r, m: r < 1.0),
    "tarnock expand -w 4": ("< expand -t 4", lambda r, m: r < 1.0),
    "tarnock xref": ("<= 1.5x ctags -R, memory < 3x sources",
                     lambda r, m: r <= 1.5 and m < 3 * sources),
    "tarnock tags": ("< ctags -R", lambda r, m: r < 1.0),
    "tarnock refs (load and bind)": ("<= ctags -R, memory < 3x sources",
                                     lambda r, m: r <= 1.0 and m < 3 * sources),
    "tarnock xref, bound": ("near ctags -R, memory < 3x sources",
                            lambda r, m: m < 3 * sources),
    "tarnock tags ": ("", None),
    "tarnock check": ("< 2x loading and binding", lambda r, m: r < 2.0),
}
print("Input: {:,} lines in {:,} files ({:,} of them .bas, the files `ctags -R` reads as Basic), "
      "{:.1f} MB; the line commands read the files concatenated into one. "
      "{} runs each, the command and its baseline in turns; times are medians, a ratio the "
      "median of the rounds' ratios. {}, {} cores; {}.".format(
          nlines, nfiles, nbas, sources / 1e6, runs, model, cores,
          time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())))
print()
print("| command | time (median) | CPU time | baseline | baseline time | ratio | peak RSS "
      "| baseline RSS | goal | met |")
print("|---|---|---|---|---|---|---|---|---|---|")
for row in open(results + "/pairs.tsv"):
    name, cmd, base_name, base, rss, base_rss = row.rstrip("\n").split("\t")
    pair_data = json.load(open("%s/%s.json" % (results, name)))
    data = pair_data["results"]
    t, b = data[0]["median"], data[1]["median"]
    # The median of the rounds' ratios: each round ran both commands in a row.
    ratio = statistics.median(pair_data["ratios"])
    goal, test = goals.get(name, ("", None))
    if name.startswith("tarnock find") and base_name.startswith("rg"):
        goal, test = "<= 1.0x rg", lambda r, m: r <= 1.0
    elif name.startswith(("tarnock xref", "tarnock tags")) and "VB files" in base_name:
        if "one core" in name:
            goal, test = "<= 0.8x ctags", lambda r, m: r <= 0.8
        else:
            goal, test = "<= 0.35x ctags", lambda r, m: r <= 0.35
    met = "" if test is None else "yes" if test(ratio, int(rss or 0) * 1024) else "no"
    if name in ("tarnock xref", "tarnock refs (load and bind)", "tarnock xref, bound"):
        met += " (%.1fx the sources)" % (int(rss or 0) * 1024.0 / sources)
    failed = [d["command"] for d in data if any(c != 0 and c != 1 for c in d.get("exit_codes", []))]
    note = " (exit status > 1!)" if failed else ""
    cpu = data[0]["user"] + data[0]["system"]  # means: more than the time when threads work
    print("| `%s`%s | %s | %s | `%s` | %s | %.2fx | %s | %s | %s | %s |" % (
        name.strip(), note, secs(t), secs(cpu), base_name, secs(b), ratio, mb(rss), mb(base_rss),
        goal, met))
print()
print("Peak memory on one file of %.2f GB (one run each):" % (bigsize / 2**30))
print()
print("| command | peak RSS | time | goal | met |")
print("|---|---|---|---|---|")
for row in open(results + "/big.tsv"):
    name, kb, t = row.rstrip("\n").split("\t")
    goal, met = ("< 64 MB", "yes" if int(kb or 0) < 64 * 1024 else "no") \
        if name.startswith("tarnock") else ("", "")
    print("| `%s` | %s | %s | %s | %s |" % (name, mb(kb), secs(float(t)), goal, met))
print()
print("Scaling of `tarnock xref` over copies of the tree (3 runs each, medians):")
print()
print("| command | copies | sources | time | time per MB | peak RSS | RSS / sources |")
print("|---|---|---|---|---|---|---|")
for command, tsv, prefix in (("xref --by-name", "scale.tsv", "scale"),
                             ("xref (bound)", "scale-bound.tsv", "scale-bound")):
    for row in open(results + "/" + tsv):
        copies, nbytes, kb = row.rstrip("\n").split("\t")
        t = json.load(open("%s/%s-%s.json" % (results, prefix, copies)))["results"][0]["median"]
        print("| `%s` | %sx | %.1f MB | %s | %.2f ms | %s | %.1fx |" % (
            command, copies, int(nbytes) / 1e6, secs(t), t * 1e3 / (int(nbytes) / 1e6), mb(kb),
            int(kb or 0) * 1024.0 / int(nbytes)))
EOF
)

{
    if [ -n "$lib_table" ]; then
        echo "$lib_table"
        echo
    fi
    echo "$table"
    echo
    echo "Workspace over the tree (load and bind, one 5,000-line module replaced):"
    echo
    echo "| measure | value |"
    echo "|---|---|"
    sed 's/^\([^\t]*\)\t\(.*\)$/| \1 | \2 |/' "$results/workspace.tsv"
    echo
    lsp_bench
} | tee "$results/tables.md"
echo "The tables are in $results/tables.md, for docs/speed.md." >&2
