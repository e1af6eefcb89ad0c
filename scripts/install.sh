#!/usr/bin/env bash
# Installs Orva for the current user: the VST3 bundle into ~/.vst3, its
# factory presets into ~/.vst3/presets/Quonlabs/Orva, the LV2 bundle (its
# presets inside) into ~/.lv2 and orva-render into ~/.local/bin, where Linux
# hosts and shells look without root. Builds first (installing what the build needs,
# as scripts/build.sh does). What it puts there is listed in
# ~/.local/share/orva/installed; `scripts/install.sh --uninstall` removes
# exactly that and nothing else.
set -euo pipefail
source "$(dirname "$0")/common.sh"

record="$HOME/.local/share/orva/installed"

uninstall() {
    if [ ! -f "$record" ]; then
        echo "[install] nothing to remove: $record does not exist"
        return
    fi
    while IFS= read -r path; do
        [ -n "$path" ] || continue
        if [ -e "$path" ] || [ -L "$path" ]; then
            echo "[install] removing $path"
            rm -rf -- "$path"
        fi
    done < "$record"
    rm -f -- "$record"
    rmdir --ignore-fail-on-non-empty "$(dirname "$record")"
    # The vendor's preset folders, unless other presets live there.
    rmdir --ignore-fail-on-non-empty "$HOME/.vst3/presets/Quonlabs" "$HOME/.vst3/presets" 2>/dev/null || true
}

case "${1:-}" in
    --uninstall) uninstall; exit 0 ;;
    "") ;;
    *) echo "usage: scripts/install.sh [--uninstall]" >&2; exit 2 ;;
esac

bash "$orva_root/scripts/setup.sh"
echo "[install] configuring in $orva_build_dir"
orva_configure >/dev/null
echo "[install] building Orva (VST3, LV2, the presets) and orva-render"
cmake --build "$orva_build_dir" --target Orva_VST3 Orva_LV2 orva_vst3_presets orva_render

# The same files `cmake --install` puts under a prefix, staged first so that
# a failed build or install leaves the user's folders as they were.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$orva_build_dir" --prefix "$stage" --component orva >/dev/null

# An earlier install is replaced, not merged into.
uninstall >/dev/null

mkdir -p "$HOME/.vst3/presets/Quonlabs" "$HOME/.lv2" "$HOME/.local/bin" "$(dirname "$record")"
placed=(
    "$HOME/.vst3/Orva.vst3|$stage/lib/vst3/Orva.vst3"
    "$HOME/.vst3/presets/Quonlabs/Orva|$stage/share/vst3/presets/Quonlabs/Orva"
    "$HOME/.lv2/Orva.lv2|$stage/lib/lv2/Orva.lv2"
    "$HOME/.local/bin/orva-render|$stage/bin/orva-render"
)
: > "$record"
for entry in "${placed[@]}"; do
    target=${entry%%|*}
    source=${entry#*|}
    rm -rf -- "$target" # a copy put there by hand is replaced
    cp -R -- "$source" "$target"
    echo "$target" >> "$record"
    echo "[install] $target"
done

case ":$PATH:" in
    *":$HOME/.local/bin:"*) ;;
    *) echo "[install] note: $HOME/.local/bin is not on your PATH; add it to run orva-render by name" ;;
esac
echo "[install] done; scripts/install.sh --uninstall removes it again"
