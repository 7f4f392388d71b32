#!/usr/bin/env bash
# Builds optimised benchmarks in build-bench/ and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF -DQV_BENCH=ON
cmake --build build-bench
for b in build-bench/bench/bench_*; do
  [ -x "$b" ] && "$b" "$@"
done
# Whole-program tray figures against a minimal Qt tray program (needs no desktop: own Xvfb).
bench/tray_bench.sh build-bench/quorvandelith build-bench/bench/minimal_tray "${TRAY_ROUNDS:-5}"
