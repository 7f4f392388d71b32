#!/usr/bin/env bash
# Installs what is missing, builds build/quorvandelith and starts it with any arguments given.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TESTS=OFF -DQV_BENCH=OFF
cmake --build build
exec build/quorvandelith "$@"
