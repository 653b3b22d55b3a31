#!/usr/bin/env bash
# Sets up the machine and runs every test: the suite in an optimised build, the
# suite again under AddressSanitizer and UndefinedBehaviorSanitizer, then each
# fuzz target for a short while (FUZZ_SECONDS, default 20).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
started=$SECONDS

"$root/scripts/setup.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)"

"$root/scripts/setup.sh" "$root/build-asan" -DPROVKIT_SANITIZE=ON -DPROVKIT_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j"$(nproc)"

"$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-20}"
echo "all tests passed in $((SECONDS - started)) s"
