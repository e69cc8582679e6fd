#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a few seconds, from its seed
# corpus in fuzz/corpus/TARGET, several at once, and prints one line per
# target: executions, executions per second, the coverage reached (edges and
# features) and the corpus size, then the rate of a pass over the seeds
# alone (each seed run many times; process start included). Exits 1 if a
# target found a fault, with the end of its log.
#   bash fuzz/run.sh BUILD_DIR [SECONDS] [JOBS]
set -euo pipefail
build=$1 seconds=${2:-5} jobs=${3:-4}
here=$(cd "$(dirname "$0")" && pwd)
work="$build/fuzz-runs"
rm -rf "$work"
mkdir -p "$work"
targets=()
for target in "$build"/fuzz/fuzz_*; do
    [ -x "$target" ] && targets+=("$(basename "$target")")
done
run_one() {
    local name=$1 short=${1#fuzz_}
    mkdir -p "$work/$name"
    local seeds=()
    [ -d "$here/corpus/$short" ] && seeds=("$here/corpus/$short")
    if "$build/fuzz/$name" "$work/$name" "${seeds[@]}" -max_total_time="$seconds" \
        -print_final_stats=1 -artifact_prefix="$work/$name-" >"$work/$name.log" 2>&1; then
        echo ok >"$work/$name.status"
    else
        echo failed >"$work/$name.status"
        return
    fi
    # The seed pass: about 2000 runs of the seeds.
    [ ${#seeds[@]} -gt 0 ] || return 0
    local copies="$work/$name.seeds" count=0 start end
    mkdir -p "$copies"
    while [ "$count" -lt 2000 ]; do
        for seed in "${seeds[0]}"/*; do
            cp "$seed" "$copies/$count"
            count=$((count + 1))
        done
    done
    start=$(date +%s%N)
    "$build/fuzz/$name" -runs=0 "$copies" >/dev/null 2>&1 || { echo failed >"$work/$name.status"; }
    end=$(date +%s%N)
    echo $((count * 1000000000 / (end - start))) >"$work/$name.seedrate"
}
export -f run_one
export build work here seconds
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
status=0
printf '%-20s %11s %10s %5s %6s %6s %9s\n' target executions per-second cov ft corpus seeds/s
for name in "${targets[@]}"; do
    log="$work/$name.log"
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
    corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$done_line")
    seedrate=$(cat "$work/$name.seedrate" 2>/dev/null || echo -)
    printf '%-20s %11s %10s %5s %6s %6s %9s\n' "$name" "${runs:-?}" "${rate:-?}" "${cov:-?}" \
        "${ft:-?}" "${corp:-?}" "$seedrate"
    if [ "$(cat "$work/$name.status")" != ok ]; then
        echo "--- $name failed:"
        tail -n 30 "$log"
        status=1
    fi
done
exit $status
