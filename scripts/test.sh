#!/usr/bin/env bash
# Installs what is missing, builds everything under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-test/, and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON
cmake --build build-test

# A short libFuzzer run of the syntax check (clang, separate tree, this target only).
mkdir -p build-fuzz/corpus
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_FUZZ=ON -DQV_TESTS=OFF -DQV_BENCH=OFF > build-fuzz/configure.log 2>&1 ||
  { cat build-fuzz/configure.log; exit 1; }
cmake --build build-fuzz --target fuzz_check
if ! build-fuzz/fuzz/fuzz_check -max_total_time=20 -max_len=4096 -dict=fuzz/check.dict \
     -artifact_prefix=build-fuzz/ build-fuzz/corpus fuzz/seeds > build-fuzz/fuzz.log 2>&1; then
  tail -40 build-fuzz/fuzz.log
  echo "fuzz_check failed; the input is kept in build-fuzz/ (crash-*)" >&2
  exit 1
fi
echo "fuzz_check: $(tail -1 build-fuzz/fuzz.log)"

# The Debian package's optimised build, which tests/desktop/package_test.sh packs and checks:
# made here, before the tests, so that its compiling does not compete with them for the cores.
scripts/package.sh build-test/deb > /dev/null

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
# Last, so that its summary closes the output.
ctest --test-dir build-test --output-on-failure -j2 "$@"
