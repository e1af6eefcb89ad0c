#!/usr/bin/env bash
# Plays a drum loop through Orva in Debian's Ardour, headless, under its own
# JACK server with the dummy backend, and counts the xruns Ardour sees. Beside
# each run it reports Ardour's DSP load, when the xruns fell, and every
# thread of the Ardour process that used CPU or took page faults while it
# measured. It starts everything it needs and stops everything it started.
#
# Usage: ardour_xruns.sh [options] PLUGIN...
#   PLUGIN              none | vst3 | lv2 | peer (Dragonfly Room, Debian's)
#   --instances N       tracks, one plug-in each (default 1)
#   --period P          JACK period in samples at 48 kHz (default 512)
#   --seconds S         measured time (default 600)
#   --settle S          time rolling before the count starts (default 10)
#   --build DIR         where the VST3 and LV2 bundles and orva-render are
#                       (default build);
#                       from a build configured with -DORVA_REALTIME_WATCH=ON,
#                       each run also prints what the plug-in allocated or
#                       waited for on Ardour's real-time threads
#   --player FILE       the loop player (default DIR/tests/orva_loop_player)
#   --threads           print the per-thread figures
#   --max-extra-wakeups W
#                       fail when a plug-in's run wakes the process's threads
#                       more than W times a second beyond the run with none
#                       (which must come first)
# Prints one line per plug-in: "RESULT plugin instances period seconds
# xruns mean_load peak_load wakeups", wakeups being the voluntary context
# switches of all of Ardour's threads per second; then the seconds in which
# xruns fell and what was late in each (XRUN_CAUSES).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
instances=1 period=512 seconds=600 settle=10 build="$root/build" player= threads=false max_extra_wakeups=
plugins=()
while [ $# -gt 0 ]; do
    case $1 in
        --instances) instances=$2; shift 2 ;;
        --period) period=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --settle) settle=$2; shift 2 ;;
        --build) build=$2; shift 2 ;;
        --player) player=$2; shift 2 ;;
        --threads) threads=true; shift ;;
        --max-extra-wakeups) max_extra_wakeups=$2; shift 2 ;;
        none|vst3|lv2|peer) plugins+=("$1"); shift ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done
[ ${#plugins[@]} -gt 0 ] || { echo "name at least one of none, vst3, lv2, peer" >&2; exit 2; }

for tool in jackd jack_connect ardour7-lua; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: apt-get install jackd2 ardour" >&2; exit 2; }
done
build=$(cd "$build" && pwd)
player=$(realpath -e "${player:-$build/tests/orva_loop_player}" 2>/dev/null) || player=
[ -n "$player" ] && [ -x "$player" ] || { echo "no loop player: build the target orva_loop_player" >&2; exit 2; }

work=$(mktemp -d)
# JACK keeps a machine-wide table of 8 server names, and a server that does
# not close leaves its name there until one of the same name starts again:
# the names are the same from run to run.
server=orva-xruns
pids=()
stop_all() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    pids=()
}
trap 'stop_all; [ -n "${ORVA_KEEP_WORK:-}" ] || rm -rf "$work"' EXIT

export JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
# Ardour keeps its settings and its plug-in cache in this private home.
export HOME=$work/home
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
cp -r "$build"/Orva_artefacts/*/VST3/Orva.vst3 "$HOME/.vst3/"
cp -r "$build"/Orva_artefacts/*/LV2/Orva.lv2 "$HOME/.lv2/"
# Ardour trusts its VST3 cache only when it is newer than the plug-in, to
# the second.
find "$HOME/.vst3" -exec touch -d '1 minute ago' {} +

# The built-in demo loop, dry: Orva bypassed in the offline renderer gives
# back its input, latency compensated.
loop=$work/loop.wav
(cd "$work" && "$build/tools/orva-render" --set bypass=1 --tail 0 --bits 16 -o "$loop" >/dev/null)

player_port() { jack_lsp | grep -m1 -o '^orva-loop'; }
track_inputs() { jack_lsp | grep '^:drums.*/audio_in 1$' | sed 's/ 1$//' || true; }
has_track_inputs() { [ "$(track_inputs | wc -l)" -ge "$1" ]; }

# Waits up to LIMIT seconds for a command to succeed, while PID lives.
wait_until() {
    local limit=$1 pid=$2
    shift 2
    for _ in $(seq $((limit * 10))); do
        "$@" && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# One line per thread: "tid comm cpu-ticks minor-faults major-faults wakeups",
# wakeups being its voluntary context switches.
thread_figures() {
    local pid=$1 task stat comm rest wakeups
    for task in /proc/"$pid"/task/*; do
        stat=$(cat "$task/stat" 2>/dev/null) || continue
        wakeups=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$task/status" 2>/dev/null) || continue
        comm=${stat#*(}; comm=${comm%)*}; comm=${comm// /_}
        rest=${stat##*) }
        # after the name: state is field 1, minflt 8, majflt 10, utime 12, stime 13
        set -- $rest
        echo "${task##*/} $comm $(( ${12} + ${13} )) ${8} ${10} $wakeups"
    done
}

total_wakeups_per_second() {
    awk -v seconds="$seconds" 'NR == FNR { wake[$1] = $6; next } { total += $6 - wake[$1] }
        END { printf "%.0f", total / seconds }' "$1" "$2"
}

report_threads() {
    local before=$1 after=$2
    echo "  threads while measured:      CPU %  minor f.  major f.  wakeups/s"
    awk -v ticks="$(getconf CLK_TCK)" -v seconds="$seconds" '
        NR == FNR { cpu[$1] = $3; minf[$1] = $4; majf[$1] = $5; wake[$1] = $6; next }
        {
            dc = $3 - cpu[$1]; dmin = $4 - minf[$1]; dmaj = $5 - majf[$1]; dw = $6 - wake[$1]
            if (dc > 0 || dmin > 0 || dmaj > 0 || dw > seconds)
                printf "    %-24s %7.2f %9d %9d %10.1f\n", $2, 100 * dc / ticks / seconds, dmin, dmaj, dw / seconds
        }' "$before" "$after" | sort -k2 -nr | head -20
}

# Sorts the xruns the JACK server reported, one message each, by what was
# late: the server's own wake-up (the machine's timer, or the whole machine
# stalled), the player feeding the tracks, or Ardour, either still running at
# the deadline or not yet started. Ardour counts one xrun for each of these
# messages, so the parts add up to its count.
xrun_causes() {
    awk '
        /JackTimedDriver::Process XRun/ { server++ }
        /JackEngine::XRun: client (= )?orva-loop/ { player++; next }
        /JackEngine::XRun: client = .*state = Running/ { running++ }
        /JackEngine::XRun: client = .*state = Triggered/ { waiting++ }
        /JackEngine::XRun: client .* finished after current callback/ { running++ }
        END {
            printf "XRUN_CAUSES server_woke_late=%d player_late=%d ardour_running=%d ardour_not_started=%d\n",
                server, player, running, waiting
        }'
}

run_one() {
    local plugin=$1 dir=$work/run-$1 ardour playing log
    log=$work/$plugin.log
    rm -rf "$dir"
    # Ardour finds a VST3 only through the cache its scanner writes, and
    # a session run may mark that cache stale.
    LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$HOME/.vst3/Orva.vst3" \
        > "$work/scan.log" 2>&1 \
        || { cat "$work/scan.log" >&2; echo "FAILED: Ardour's VST3 scanner did not take Orva" >&2; return 1; }
    # A server of its own per run, so that nothing of the last one lingers.
    export JACK_DEFAULT_SERVER=$server-$plugin
    local server_log=$work/jackd-$plugin.log
    jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p "$period" > "$server_log" 2>&1 &
    pids+=($!)
    if ! timeout 10 jack_wait -w >/dev/null 2>&1; then
        cat "$server_log" >&2
        if grep -q 'Too many servers already active' "$server_log"; then
            echo "FAILED: JACK's table of servers is full of servers that did not close;" \
                 "with no JACK server running, remove /dev/shm/jack-* and /dev/shm/jack_*" >&2
        fi
        echo "FAILED: the JACK server did not start" >&2
        return 1
    fi

    ardour7-lua "$root/tests/host/ardour_session.lua" "$dir" "$plugin" "$instances" "$settle" "$seconds" > "$log" 2>&1 &
    ardour=$!
    pids+=($ardour)
    # After a failed start Ardour may hang on its way out: its own message
    # ends the wait.
    wait_until 120 "$ardour" grep -q '^READY\|^FAILED' "$log" && grep -q '^READY' "$log" \
        || { cat "$log" >&2; echo "FAILED: Ardour did not set up the session" >&2; return 1; }

    "$player" orva-loop "$loop" > "$work/play.log" 2>&1 &
    playing=$!
    pids+=($playing)
    wait_until 5 "$playing" player_port >/dev/null || { cat "$work/play.log" >&2; echo "FAILED: the player registered no ports" >&2; return 1; }
    local port
    port=$(player_port) || return 1
    # Ardour registers the tracks' ports on its own thread: wait for all of
    # them. Track names hold spaces ("drums 2") when there are several.
    wait_until 10 "$ardour" has_track_inputs "$instances" || true
    local inputs=()
    mapfile -t inputs < <(track_inputs)
    [ ${#inputs[@]} -eq "$instances" ] || { echo "FAILED: ${#inputs[@]} of $instances tracks have inputs" >&2; return 1; }
    local track
    for track in "${inputs[@]}"; do
        jack_connect "$port:out_1" "$track 1" || return 1
        jack_connect "$port:out_2" "$track 2" || return 1
    done
    [ "$(jack_lsp -c | grep -c "^   $port:out_")" -eq $((2 * instances)) ] \
        || { echo "FAILED: the player is not connected to every track" >&2; return 1; }
    touch "$dir/go" || return 1

    # ardour7-lua execs the interpreter, so its pid is Ardour's.
    wait_until $((settle + 60)) "$ardour" test -e "$dir/measuring" || { cat "$log" >&2; return 1; }
    thread_figures "$ardour" > "$work/threads-before" || return 1
    local server_lines_before
    server_lines_before=$(wc -l < "$server_log") || return 1
    wait_until $((seconds + 60)) "$ardour" test -e "$dir/measured" || { cat "$log" >&2; return 1; }
    thread_figures "$ardour" > "$work/threads-after" || return 1
    local server_lines_after
    server_lines_after=$(wc -l < "$server_log") || return 1
    wait "$ardour" || true
    stop_all

    local result
    result=$(grep -m1 '^RESULT' "$log") || { cat "$log" >&2; echo "FAILED: no result" >&2; return 1; }
    local wakeups
    wakeups=$(total_wakeups_per_second "$work/threads-before" "$work/threads-after") || return 1
    wakeups_of[$plugin]=$wakeups
    echo "RESULT plugin=$plugin instances=$instances period=$period seconds=$seconds ${result#RESULT } wakeups=$wakeups"
    grep -m1 '^XRUN_SECONDS' "$log" | sed 's/^/  /'
    sed -n "$((server_lines_before + 1)),${server_lines_after}p" "$server_log" | xrun_causes | sed 's/^/  /'
    # A watch build's plug-ins report what they did on the real-time threads.
    grep '^Orva realtime watch' "$log" | sed 's/^/  /' || true
    if $threads; then report_threads "$work/threads-before" "$work/threads-after"; fi
}

declare -A wakeups_of
# Now and then Ardour loses its JACK server while it starts the engine: the
# server reads a request out of step ("CheckSize error", "Unknown request",
# then "CheckRes error" in Ardour), a fault of JACK 1.9.21's request socket,
# which writes a request field by field. Here it hits one start in six to
# one in two, now and then several running. Such a run, or one that finds
# the tracks without inputs, is set up again, up to four times in all.
# Called as the condition of an if, run_one runs without errexit, so each of
# its steps that can fail returns by itself.
attempts=4
for plugin in "${plugins[@]}"; do
    for attempt in $(seq "$attempts"); do
        if run_one "$plugin"; then break; fi
        stop_all
        [ "$attempt" -lt "$attempts" ] || { echo "FAILED: $plugin could not be set up in $attempts attempts" >&2; exit 1; }
        echo "setting up $plugin again" >&2
        sleep 2
    done
done

if [ -n "$max_extra_wakeups" ]; then
    [ "${plugins[0]}" = none ] || { echo "--max-extra-wakeups needs the run with none first" >&2; exit 2; }
    failed=false
    for plugin in "${plugins[@]:1}"; do
        extra=$(( wakeups_of[$plugin] - wakeups_of[none] ))
        if [ "$extra" -gt "$max_extra_wakeups" ]; then
            echo "FAILED: $plugin wakes Ardour's threads $extra times a second more than no plug-in (at most $max_extra_wakeups)" >&2
            failed=true
        fi
    done
    if $failed; then exit 1; fi
fi
