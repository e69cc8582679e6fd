#!/usr/bin/env bash
# Builds the library benchmark (Release) and runs it: every export through
# the C ABI on a MemoryHost and through the C++ API, beside memchr, memrchr,
# std::count, memcpy, memmem and a table loop over the same bytes, medians
# of repeated runs taken in random order, so that a busy moment of a shared
# machine does not fall on all the runs of one benchmark. Prints the machine
# and the ratio tables as Markdown, the sections of docs/speed.md from its
# "Machine:" line to its walks table, to be put there in place of the old
# ones; the full benchmark output goes to build/bench/bench-lib.log.
#
#   bash scripts/bench-lib.sh                     # the tables
#   bash scripts/bench-lib.sh --benchmark_filter=INSTRB   # more options go to the binary
#
# TARNOCK_BENCH_RUNS sets the runs of each benchmark (default 15).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
bash scripts/deps.sh "${TARNOCK_BASE_PACKAGES[@]}"
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTARNOCK_BUILD_BENCH=ON \
      -DTARNOCK_BUILD_TESTS=OFF -DTARNOCK_BUILD_CLI=OFF >/dev/null
cmake --build build/bench -j"$(( TARNOCK_JOBS < 8 ? TARNOCK_JOBS : 8 ))" >/dev/null
log=build/bench/bench-lib.log
runs=${TARNOCK_BENCH_RUNS:-15}
TARNOCK_INSTANCE=bench-lib build/bench/bench/tarnock_bench --benchmark_min_time=0.05 \
    --benchmark_repetitions="$runs" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true "$@" >"$log" 2>&1

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
compiler=$(c++ --version | head -n 1)
echo "Machine: ${cpu:-unknown CPU}, $(nproc) cores, $(uname -sr), ${compiler}; one core," \
     "medians of $runs runs, $(sed -n 's/^scan path: //p' "$log") scan path."
sed -n '/^## /,$p' "$log"
