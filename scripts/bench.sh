#!/usr/bin/env bash
# Sets up a Release build with the benchmarks (adds libbenchmark-dev) and runs them.
#   scripts/bench.sh [benchmark options...]   e.g. --benchmark_filter=Find
set -euo pipefail
cd "$(dirname "$0")/.."
EXTRA_PACKAGES=libbenchmark-dev BUILD_DIR=build-bench \
    scripts/setup.sh -DCMAKE_BUILD_TYPE=Release -DKESTRO_BENCHMARKS=ON
build-bench/benchmarks/bench_store --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true "$@"
