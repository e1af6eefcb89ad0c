#!/usr/bin/env bash
# Renders Orva's built-in drum loop through a table of settings at several
# block sizes and compares the SHA-256 of every 32-bit float output with the
# sums kept in renders.sha256. A refactor must leave every sum unchanged; a
# change that alters the sound updates them on purpose:
#
#   check_renders.sh ORVA_RENDER            compare (exit 1 on any difference)
#   check_renders.sh ORVA_RENDER --update   rewrite renders.sha256
#   ORVA_KEEP_RENDERS=DIR check_renders.sh ORVA_RENDER   keep the WAVs in DIR
#
# The sums hold for one build on one kind of machine: FFTW picks its code by
# the processor's features, and the maths library may round differently
# elsewhere.
set -euo pipefail

render=${1:?usage: check_renders.sh ORVA_RENDER [--update]}
mode=${2:-check}
here=$(cd "$(dirname "$0")" && pwd)
sums="$here/renders.sha256"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out="${ORVA_KEEP_RENDERS:-$work}"
mkdir -p "$out"

# name | orva-render options (besides the input, output, seed, block and format)
cases=(
    "defaults|"
    "spectral|--set rsMode=Spectral"
    "long-reverb|--set rsLength=1000 --set rsDirection=Both --set dynamics=1 --set rsMix=1"
    "long-spectral|--set rsMode=Spectral --set rsLength=1000 --set rsDirection=Both --set dynamics=1 --set rsMix=1"
    "heaviest-reverb|--set rsLength=1400 --set rsDirection=Both --set rsReverb=1 --set rsMix=1"
    "heaviest-spectral|--set rsMode=Spectral --set rsLength=1400 --set rsDirection=Both --set rsReverb=1 --set rsMix=1"
    "shaped-reverb|--set rsPitch=-12 --set rsColor=0.7 --set rsLoHz=200 --set rsHiHz=5000 --set rsHarmony=Major --set mutation=0.6 --set probability=0.7 --set rsDirection=Both"
    "shaped-spectral|--set rsMode=Spectral --set rsPitch=-12 --set rsColor=0.7 --set rsLoHz=200 --set rsHiHz=5000 --set rsHarmony=Major --set mutation=0.6 --set probability=0.7 --set rsDirection=Both"
    "after-glide|--set rsDirection=After --set rsPitch=24 --set rsLength=800"
    "low-latency-reverb|--set latencyMode=0 --set rsDirection=Both --set rsLength=1400"
    "low-latency-spectral|--set latencyMode=0 --set rsMode=Spectral --set rsDirection=Both --set rsLength=1400 --set rsHarmony=Minor"
    "bands|--set loHz=150 --set hiHz=8000 --set knee=0.5 --set vsPreset=Pump --set vsLoHz=100 --set vsHiHz=2000 --set vsIntensity=0.8 --set vsMix=0.9 --set outputGain=-3"
    "trap-snare-bloom|--preset Trap Snare Bloom"
    "kick-pumper|--preset Kick Pumper"
    "ambient-wash|--preset Ambient Wash"
)
blocks=(64 128 1000)

# The input: the demo loop as orva-render plays it, written out once with
# both modules silent and no gain, which passes it through unchanged.
"$render" --set rsMix=0 --set vsMix=0 --set outputGain=0 --bits 32f -o "$work/loop.wav" >/dev/null

: > "$work/sums"
for entry in "${cases[@]}"; do
    name=${entry%%|*}
    options=${entry#*|}
    for block in "${blocks[@]}"; do
        file="$name-$block.wav"
        args=()
        # A preset name may hold spaces: everything after --preset is its name.
        if [[ $options == --preset* ]]; then
            args=(--preset "${options#--preset }")
        elif [ -n "$options" ]; then
            read -r -a args <<<"$options"
        fi
        "$render" "$work/loop.wav" "$out/$file" --seed 1 --block "$block" --bits 32f "${args[@]}" >/dev/null
        (cd "$out" && sha256sum "$file") >> "$work/sums"
    done
done

if [ "$mode" = "--update" ]; then
    cp "$work/sums" "$sums"
    echo "wrote $(wc -l < "$sums") sums to $sums"
    exit 0
fi

if diff -u "$sums" "$work/sums"; then
    echo "all $(wc -l < "$sums") reference renders are identical"
else
    echo "reference renders differ (lines above: - kept, + now)" >&2
    exit 1
fi
