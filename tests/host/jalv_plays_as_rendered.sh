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

# Starts jalv with Orva in the given state, plays the loop through it and
# compares; 0 identical, 3 xruns during the take, 1 otherwise.
take_with_jalv() { # slug state-dir
    local slug=$1 state=$2 client="orva-jalv-$1" jalv_pid outcome=0
    # jalv runs until its console closes; the pipe is held open meanwhile.
    rm -f "$work/console"
    mkfifo "$work/console"
    jalv -x -n "$client" -l "$state" <"$work/console" >"$work/jalv-$slug.log" 2>&1 &
    jalv_pid=$!
    pids+=("$jalv_pid")
    exec 3>"$work/console"
    if wait_until 20 bash -c "kill -0 $jalv_pid && jack_lsp 2>/dev/null | grep -q '^$client:audio_out_2\$'"; then
        # Orva plays silence for a while, as in a host, before the take.
        sleep 1
        ORVA_KEEP_TAKE="$work/take-$slug.wav" "$take" "$work/loop.wav" "$work/$slug.wav" "$max_latency" \
            "$client:audio_in_1" "$client:audio_in_2" "$client:audio_out_1" "$client:audio_out_2" \
            >"$work/take-$slug.txt" 2>&1 || outcome=1
        [ "$outcome" -eq 0 ] || ! grep -q xruns "$work/take-$slug.txt" || outcome=3
    else
        { cat "$work/jalv-$slug.log"; echo "jalv did not start Orva"; } > "$work/take-$slug.txt"
        outcome=1
    fi
    exec 3>&-
    kill "$jalv_pid" 2>/dev/null || true
    wait "$jalv_pid" 2>/dev/null || true
    unset 'pids[-1]'
    return "$outcome"
}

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

    # A take during which the dummy server ran a cycle late may have lost a
    # cycle on one side, and is taken again, in a new jalv: the plug-in that
    # heard the loop once would meet it the second time with what it heard.
    for attempt in 1 2 3; do
        take_with_jalv "$slug" "$state" && outcome=0 || outcome=$?
        if [ "$outcome" -eq 0 ]; then
            echo "$name: $(cat "$work/take-$slug.txt")"
            break
        fi
        if [ "$outcome" -ne 3 ] || [ "$attempt" -eq 3 ]; then
            echo "FAIL: $name: $(cat "$work/take-$slug.txt")"
            ORVA_KEEP_WORK=1
            failures=$((failures + 1))
            break
        fi
        echo "$name: taken again: $(cat "$work/take-$slug.txt")"
    done
done

[ "$failures" -eq 0 ] || { echo "$failures of ${#slugs[@]} presets failed (the takes are kept in $work)"; exit 1; }
echo "jalv played all ${#slugs[@]} presets bit for bit as orva-render does"
