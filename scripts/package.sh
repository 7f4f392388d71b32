#!/usr/bin/env bash
# Installs what is missing, builds the Debian package quorvandelith_<version>_<arch>.deb in
# an optimised build of its own (build-deb/ unless another directory is given) and prints
# its path. Install it with: sudo apt install ./build-deb/quorvandelith_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${1:-build-deb}
mkdir -p "$build"
log=$build/package.log
# Prefix /usr as the package has it: the office module then goes to the multiarch library
# directory, which is none of the dynamic linker cache's business.
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
         -DQV_TESTS=OFF -DQV_BENCH=OFF &&
       rm -f "$build"/quorvandelith_*.deb &&
       cmake --build "$build" --target package; } > "$log" 2>&1; then
  tail -40 "$log" >&2
  echo "package.sh: the package build failed; all of it is in $log" >&2
  exit 1
fi
ls "$build"/quorvandelith_*.deb
