#!/usr/bin/env bash
# Installs what Orva needs, builds the plug-in as VST3, LV2 and Standalone
# and the orva-render tool, renders the built-in demo with it, and prints
# where everything is.
set -euo pipefail
source "$(dirname "$0")/common.sh"

bash "$orva_root/scripts/setup.sh"

echo "[build] configuring in $orva_build_dir"
orva_configure >/dev/null
echo "[build] building Orva (VST3, LV2, Standalone, the presets), orva-render and its example files"
cmake --build "$orva_build_dir" --target Orva_VST3 Orva_LV2 Orva_Standalone orva_vst3_presets orva_render orva_examples

demo_wav="$orva_build_dir/demo-output.wav"
demo_png="$orva_build_dir/demo.png"
echo "[build] rendering the demo: a drum loop through \"Trap Snare Bloom\""
"$orva_build_dir/tools/orva-render" --output "$demo_wav" --plot "$demo_png"

artefacts="$orva_build_dir/Orva_artefacts/Release"
cat <<DONE

Built:
  VST3:        $artefacts/VST3/Orva.vst3
  LV2:         $artefacts/LV2/Orva.lv2
  Standalone:  $artefacts/Standalone/Orva
  orva-render: $orva_build_dir/tools/orva-render
  examples:    $orva_build_dir/examples (drums.wav, bass.wav, notes.mid)

The demo, rendered by orva-render:
  WAV: $demo_wav
  PNG: $demo_png
DONE
