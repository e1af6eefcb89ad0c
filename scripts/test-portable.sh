#!/usr/bin/env bash
# Builds Orva the way a Windows or macOS developer does, from a JUCE source
# tree (the one scripts/setup.sh unpacks) instead of an installed JUCE, and
# with JUCE's own FFT instead of FFTW, then runs the in-process tests through
# ctest. The build goes to build-portable/. Needs scripts/setup.sh to have
# run with --tests (scripts/test.sh does).
set -euo pipefail
source "$(dirname "$0")/common.sh"

juce_tree="$orva_cache_dir/juce-8.0.6+ds-2/work/source"
build_dir="${ORVA_PORTABLE_BUILD_DIR:-$orva_root/build-portable}"
[ -f "$juce_tree/CMakeLists.txt" ] || { echo "no JUCE source tree at $juce_tree: run scripts/setup.sh" >&2; exit 1; }

echo "[portable] configuring in $build_dir with the JUCE tree $juce_tree and without FFTW"
cmake -S "$orva_root" -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DORVA_JUCE_SOURCE_DIR="$juce_tree" \
    -DORVA_USE_FFTW=OFF \
    -DORVA_BUILD_TESTS=ON \
    -DORVA_HOST_LEAK_CHECK=OFF \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    | grep -E '^-- (JUCE|FFT|FLAC)'
echo "[portable] building the plug-in and the in-process tests"
cmake --build "$build_dir" --target Orva_VST3 Orva_LV2 orva_tests orva_render
echo "[portable] running the in-process tests"
ctest --test-dir "$build_dir" --output-on-failure -j2 -E '^(render|host|install)\.|_NOT_BUILT$' "$@"
