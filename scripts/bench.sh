#!/usr/bin/env bash
# Builds a Release tree (build-bench/) and runs every benchmark, then prints
# each goal with its measured figure.
#   scripts/bench.sh [--year] [benchmark options...]
#   --year  adds the 365-day history cases, on a generated year file kept in
#           ~/.cache/kestro-bench (or $KESTRO_BENCH_CACHE); the first run
#           generates it (about a minute, ~8 GB).
# JOBS limits the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
year=()
if [ "${1:-}" = "--year" ]; then
    year=(--year)
    shift
fi
BUILD_DIR=build-bench scripts/setup.sh -DCMAKE_BUILD_TYPE=Release -DKESTRO_BENCHMARKS=ON
bin=build-bench/benchmarks
summary=build-bench/bench-summary.txt
rm -f "$summary"
status=0
for bench in bench_store bench_livepath bench_write bench_close bench_longrun bench_plant bench_forward; do
    "$bin/$bench" --summary="$summary" "$@" || status=1
done
"$bin/bench_history" "${year[@]}" --summary="$summary" "$@" || status=1

echo
echo "Summary: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores"
cat "$summary"
exit "$status"
