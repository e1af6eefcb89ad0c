#!/usr/bin/env bash
# Builds the Standalone app, opens it on a private virtual X display and saves
# a PNG of its window, by default docs/images/orva.png (the README's picture).
#   usage: scripts/screenshot.sh [output.png]
# ORVA_SKIP_SETUP=1 skips scripts/setup.sh when packages and JUCE are there.
set -euo pipefail
source "$(dirname "$0")/common.sh"

# What the capture needs beyond the build (setup.sh adds Xvfb only with --tests).
readonly CAPTURE_PACKAGES=(xvfb xauth x11-utils x11-apps netpbm)
readonly SCREEN="1280x900x24"
readonly WINDOW_TIMEOUT_SECONDS=30
readonly PAINT_SECONDS=2

output=$(realpath -m "${1:-$orva_root/docs/images/orva.png}")
app="$orva_build_dir/Orva_artefacts/Release/Standalone/Orva"

log() { printf '[screenshot] %s\n' "$*"; }
fail() { printf '[screenshot] error: %s\n' "$*" >&2; exit 1; }

build_standalone() {
    if [ "${ORVA_SKIP_SETUP:-0}" != 1 ]; then
        bash "$orva_root/scripts/setup.sh"
    fi
    log "configuring in $orva_build_dir"
    orva_configure >/dev/null
    log "building Orva_Standalone"
    cmake --build "$orva_build_dir" --target Orva_Standalone
}

# A home of its own, so the app reads no user settings and writes nothing
# outside. Its settings file opens no audio device (so nothing can feed back)
# and leaves the input unmuted, which keeps JUCE's "input is muted" banner
# off the editor.
make_private_home() {
    export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
    export XDG_CACHE_HOME="$work/home/.cache" XDG_DATA_HOME="$work/home/.local/share"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
    cat > "$XDG_CONFIG_HOME/Orva.settings" <<'SETTINGS'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
  <VALUE name="audioSetup" val="&lt;DEVICESETUP deviceType=&quot;ALSA&quot;/&gt;"/>
</PROPERTIES>
SETTINGS
}

# Xvfb picks a free display itself (-displayfd) and only lets in clients that
# hold this run's cookie; it reads every cookie in its file, whatever display
# the entry names, so the client entry is added once the number is known.
start_display() {
    export XAUTHORITY="$work/Xauthority"
    local cookie
    cookie=$(mcookie)
    : > "$XAUTHORITY"
    xauth -q add :0 . "$cookie"
    Xvfb -displayfd 3 -screen 0 "$SCREEN" -nolisten tcp -auth "$XAUTHORITY" \
        3> "$work/display" 2> "$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 50); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb did not report a display"
    DISPLAY=":$(head -n 1 "$work/display")"
    export DISPLAY
    xauth -q add "$DISPLAY" . "$cookie"
    log "virtual display $DISPLAY ($SCREEN)"
}

# The id of the app's mapped top-level window, empty while there is none.
orva_window_id() {
    local id
    for id in $(xwininfo -root -tree 2>/dev/null | awk '/ "Orva": / { print $1 }'); do
        if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
            echo "$id"
            return
        fi
    done
}

# Sets window to the id of the app's window once it is mapped.
wait_for_window() {
    local deadline=$((SECONDS + WINDOW_TIMEOUT_SECONDS))
    window=""
    while [ -z "$window" ]; do
        kill -0 "$app_pid" 2>/dev/null \
            || fail "Orva exited before showing its window; its output:"$'\n'"$(cat "$work/orva.log")"
        [ "$SECONDS" -lt "$deadline" ] \
            || fail "no window named \"Orva\" appeared within ${WINDOW_TIMEOUT_SECONDS} s"
        sleep 0.2
        window=$(orva_window_id)
    done
}

stop() {
    kill "$1" 2>/dev/null || return 0
    wait "$1" 2>/dev/null || true
}

cleanup() {
    if [ -n "${app_pid:-}" ]; then stop "$app_pid"; fi
    if [ -n "${xvfb_pid:-}" ]; then stop "$xvfb_pid"; fi
    # Kept after a failure, so the app's and Xvfb's logs can be read.
    if [ "$keep_work" = 1 ]; then
        log "logs kept in $work"
    else
        rm -rf "$work"
    fi
}

main() {
    orva_install_missing screenshot "${CAPTURE_PACKAGES[@]}"
    build_standalone
    [ -x "$app" ] || fail "no Standalone app at $app"

    work=$(mktemp -d "${TMPDIR:-/tmp}/orva-screenshot.XXXXXX")
    keep_work=1
    trap cleanup EXIT
    make_private_home
    start_display

    log "starting $app"
    "$app" > "$work/orva.log" 2>&1 &
    app_pid=$!
    wait_for_window
    log "window $window is up; letting it paint for ${PAINT_SECONDS} s"
    sleep "$PAINT_SECONDS"

    mkdir -p "$(dirname "$output")"
    xwd -silent -id "$window" | xwdtopnm 2>/dev/null | pnmtopng > "$work/orva.png"
    mv "$work/orva.png" "$output"
    keep_work=0
    log "saved $(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }') window to $output"
}

main "$@"
