#!/usr/bin/env bash
# Fuzzes the saved-state reader with libFuzzer for a while (default 600 s):
# builds the fuzzer with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# in the sanitized tests' build folder (build-asan/, shared with
# scripts/sanitize.sh), seeds the corpus with real states (every factory
# preset, a random setting, damaged ones) and the kept regression inputs, and
# runs. A crashing input is written to build-asan/fuzz-artifacts/; keep it in
# tests/state/regressions/ so the tests replay it.
#   usage: scripts/fuzz.sh [seconds] [seed]
# With a seed (a number above 0) the run is repeatable: CI uses one.
set -euo pipefail
source "$(dirname "$0")/common.sh"

seconds="${1:-600}"
seed="${2:-0}"
fuzz_dir=$orva_asan_build_dir

bash "$orva_root/scripts/setup.sh" --tests

orva_install_missing fuzz clang libclang-rt-14-dev

echo "[fuzz] building the seed writer"
orva_configure >/dev/null
cmake --build "$orva_build_dir" --target orva_state_seeds

echo "[fuzz] building the fuzzer with clang in $fuzz_dir"
orva_configure_sanitized address,undefined
cmake --build "$fuzz_dir" --target orva_state_fuzzer

corpus="${ORVA_FUZZ_CORPUS:-$fuzz_dir/corpus}"
mkdir -p "$corpus" "$fuzz_dir/fuzz-artifacts"
"$orva_build_dir/tools/orva_state_seeds" "$corpus"
cp "$orva_root"/tests/state/regressions/* "$corpus/"

echo "[fuzz] fuzzing setStateInformation for $seconds s"
ASAN_OPTIONS="detect_leaks=0" "$fuzz_dir/orva_state_fuzzer" "$corpus" \
    -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 -timeout=20 \
    -artifact_prefix="$fuzz_dir/fuzz-artifacts/" -print_final_stats=1 -seed="$seed"
