#!/usr/bin/env bash
# Builds optimised benchmarks in build-bench/ and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF -DQV_BENCH=ON
cmake --build build-bench
# Executables only: AUTOMOC leaves bench_*_autogen directories beside them.
for b in build-bench/bench/bench_*; do
  if [ -f "$b" ] && [ -x "$b" ]; then
    "$b" "$@"
  fi
done
# Whole-program tray figures against minimal Qt tray programs (needs no desktop: own Xvfb).
ROUNDS=${TRAY_ROUNDS:-5} bench/tray_bench.sh build-bench/quorvandelith \
  build-bench/bench/minimal_tray build-bench/bench/minimal_tray_window
# Idle cost once docked: wake-ups and CPU time beside the same minimal program.
bench/idle_bench.sh build-bench/quorvandelith build-bench/bench/minimal_tray "${IDLE_SECONDS:-30}"
# A second start's hand-over to the running program: time to its exit and to the window.
ROUNDS=${HANDOVER_ROUNDS:-10} bench/handover_bench.sh build-bench/quorvandelith
