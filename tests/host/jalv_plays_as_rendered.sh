#!/usr/bin/env bash
# Runs the LV2 bundle in jalv, a real LV2 host, under a JACK server of its own
# (the dummy backend, no sound card), starts it with a factory preset from the
# bundle, plays the dry demo loop through it and checks that what comes back
# is bit for bit what orva-render writes for the same preset, after the
# latency the plug-in reports.
#
# jalv 1.6 loads a state at start (-l DIR, DIR/state.ttl), and its console's
# "preset URI" sets only a preset's port values; Orva's presets are states,
# as its parameters are LV2 parameters, so each preset's entry is copied from
# the bundle's presets.ttl into a state file of its own.
# Usage: jalv_plays_as_rendered.sh BUNDLE PLUGIN_URI ORVA_RENDER JACK_TAKE [PRESET-SLUG...]
set -euo pipefail
bundle=$(realpath -e "${1:?usage: jalv_plays_as_rendered.sh BUNDLE PLUGIN_URI ORVA_RENDER JACK_TAKE}")
uri=${2:?}
render=$(realpath -e "${3:?}")
take=$(realpath -e "${4:?}")
shift 4
# A preset of each kind: a reverb swell, the volume shape alone, a spectral swell.
slugs=("${@:-trap-snare-bloom kick-pumper reverse-crash}")
read -r -a slugs <<< "${slugs[*]}"

for tool in jackd jalv jack_lsp; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: apt-get install jackd2 jalv" >&2; exit 2; }
done

work=$(mktemp -d)
pids=()
stop_all() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    pids=()
}
trap 'stop_all; [ -n "${ORVA_KEEP_WORK:-}" ] || rm -rf "$work"' EXIT

# JACK keeps a machine-wide table of server names; this one is the same from
# run to run, so a server left behind by a killed run is reused, not leaked.
export JACK_DEFAULT_SERVER=orva-jalv JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
export LV2_PATH=$work/lv2
mkdir -p "$LV2_PATH"
cp -r "$bundle" "$LV2_PATH/"
rate=48000

wait_until() { # seconds command...
    local limit=$1
    shift
    for _ in $(seq $((limit * 10))); do
        "$@" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r "$rate" -p 1024 >"$work/jackd.log" 2>&1 &
pids+=($!)
wait_until 10 jack_lsp >/dev/null 2>&1 || { cat "$work/jackd.log"; echo "FAIL: no JACK server" >&2; exit 1; }

# The dry demo loop: Orva bypassed in the offline renderer gives back its input.
(cd "$work" && "$render" --set bypass=1 --tail 0 --bits 32f -o loop.wav >/dev/null)
# Room for the longest look-ahead Orva reports (1.5 s) and more.
max_latency=$((rate * 2))

failures=0
for slug in "${slugs[@]}"; do
    preset="$uri:presets:$slug"
    name=$(grep -A3 -F "<$preset>" "$bundle/presets.ttl" | sed -n 's/.*rdfs:label "\(.*\)".*/\1/p' | head -1)
    [ -n "$name" ] || { echo "FAIL: the bundle lists no preset $preset"; failures=$((failures + 1)); continue; }
    "$render" "$work/loop.wav" "$work/$slug.wav" --preset "$name" --bits 32f >/dev/null

    state="$work/state-$slug"
    mkdir -p "$state"
    tr -d '\r' < "$bundle/presets.ttl" | awk -v subject="<$preset>" '
        /^@prefix/ { print; next }
        $0 == subject { on = 1; print "\n<>"; next }
        on { print }
        on && /\] \.$/ { exit }' > "$state/state.ttl"

    # jalv runs until its console closes; the pipe is held open meanwhile.
    rm -f "$work/console"
    mkfifo "$work/console"
    client="orva-jalv-$slug"
    jalv -x -n "$client" -l "$state" <"$work/console" >"$work/jalv-$slug.log" 2>&1 &
    pids+=($!)
    exec 3>"$work/console"
    if ! wait_until 20 bash -c "kill -0 ${pids[-1]} && jack_lsp 2>/dev/null | grep -q '^$client:audio_out_2\$'"; then
        cat "$work/jalv-$slug.log"
        echo "FAIL: jalv did not start Orva"; failures=$((failures + 1)); exec 3>&-; stop_all; continue
    fi
    # A cycle the dummy server ran late may have been skipped on one side:
    # such a take says so and is taken again.
    for attempt in 1 2 3; do
        if "$take" "$work/loop.wav" "$work/$slug.wav" "$max_latency" \
                "$client:audio_in_1" "$client:audio_in_2" "$client:audio_out_1" "$client:audio_out_2" \
                >"$work/take-$slug.txt" 2>&1; then
            echo "$name: $(cat "$work/take-$slug.txt")"
            break
        fi
        if ! grep -q xruns "$work/take-$slug.txt" || [ "$attempt" -eq 3 ]; then
            echo "FAIL: $name: $(cat "$work/take-$slug.txt")"
            failures=$((failures + 1))
            break
        fi
    done
    exec 3>&-
    kill "${pids[-1]}" 2>/dev/null || true
    wait "${pids[-1]}" 2>/dev/null || true
    unset 'pids[-1]'
done

[ "$failures" -eq 0 ] || { echo "$failures of ${#slugs[@]} presets failed"; exit 1; }
echo "jalv played all ${#slugs[@]} presets bit for bit as orva-render does"
