#!/usr/bin/env bash
# Installs what Orva needs, builds the plug-in, its tests and benchmarks, and
# runs every test through ctest (including the ones that load the built
# VST3 and LV2 bundles in a plug-in host).
set -euo pipefail
source "$(dirname "$0")/common.sh"

bash "$orva_root/scripts/setup.sh" --tests

echo "[test] configuring in $orva_build_dir"
orva_configure -DORVA_BUILD_TESTS=ON >/dev/null
echo "[test] building"
cmake --build "$orva_build_dir"
echo "[test] running"
ctest --test-dir "$orva_build_dir" --output-on-failure "$@"
