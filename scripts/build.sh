#!/usr/bin/env bash
# Installs what Orva needs, builds the plug-in as VST3, LV2 and Standalone,
# and prints where the bundles are.
set -euo pipefail
source "$(dirname "$0")/common.sh"

bash "$orva_root/scripts/setup.sh"

echo "[build] configuring in $orva_build_dir"
orva_configure >/dev/null
echo "[build] building Orva (VST3, LV2, Standalone)"
cmake --build "$orva_build_dir" --target Orva_VST3 Orva_LV2 Orva_Standalone

artefacts="$orva_build_dir/Orva_artefacts/Release"
cat <<DONE

Built:
  VST3:       $artefacts/VST3/Orva.vst3
  LV2:        $artefacts/LV2/Orva.lv2
  Standalone: $artefacts/Standalone/Orva
DONE
