#!/usr/bin/env bash
# Fuzzes the saved-state reader with libFuzzer for a while (default 600 s):
# builds the plug-in code with clang, AddressSanitizer and libFuzzer in its
# own build folder, seeds the corpus with real states (every factory preset,
# a random setting, damaged ones) and the kept regression inputs, and runs.
# A crashing input is written to build-fuzz/artifacts/; keep it in
# tests/state/regressions/ so the tests replay it.
#   usage: scripts/fuzz.sh [seconds] [seed]
# With a seed (a number above 0) the run is repeatable: CI uses one.
set -euo pipefail
source "$(dirname "$0")/common.sh"

seconds="${1:-600}"
seed="${2:-0}"
fuzz_dir="${ORVA_FUZZ_DIR:-$orva_root/build-fuzz}"

bash "$orva_root/scripts/setup.sh"

orva_install_missing fuzz clang libclang-rt-14-dev

echo "[fuzz] building the seed writer"
orva_configure >/dev/null
cmake --build "$orva_build_dir" --target orva_state_seeds

echo "[fuzz] building the fuzzer with clang in $fuzz_dir"
CC=clang CXX=clang++ cmake -S "$orva_root" -B "$fuzz_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_PREFIX_PATH="$orva_juce_prefix" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address" \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" \
    -DORVA_BUILD_TESTS=OFF -DORVA_BUILD_FUZZERS=ON >/dev/null
cmake --build "$fuzz_dir" --target orva_state_fuzzer

corpus="${ORVA_FUZZ_CORPUS:-$fuzz_dir/corpus}"
mkdir -p "$corpus" "$fuzz_dir/artifacts"
"$orva_build_dir/tools/orva_state_seeds" "$corpus"
cp "$orva_root"/tests/state/regressions/* "$corpus/"

echo "[fuzz] fuzzing setStateInformation for $seconds s"
ASAN_OPTIONS="detect_leaks=0" "$fuzz_dir/orva_state_fuzzer" "$corpus" \
    -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 -timeout=20 \
    -artifact_prefix="$fuzz_dir/artifacts/" -print_final_stats=1 -seed="$seed"
