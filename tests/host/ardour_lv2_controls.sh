#!/usr/bin/env bash
# Orva's LV2 in Debian's Ardour 7, headless (its Lua interpreter, its own
# dummy audio backend, no JACK), beside the VST3, as a producer's generic
# editor and automation lanes see them:
#   - every LV2 control carries Orva's name, range and default, a switch is a
#     toggle, a choice moves in whole steps, and a unit shows with its value;
#   - the VST3 lists the same controls but the latency, which hosts must not
#     automate;
#   - Ardour lists the eight factory presets and no other, and picking one
#     there gives Orva's state exactly as Orva's own menu does;
#   - a value set in Ardour reaches Orva, and Orva still holds it after the
#     session is saved and loaded again.
# What Ardour 7 shows as an LV2 control's value is printed, not judged: Ardour
# keeps a value only once it has set one itself, and never takes the values a
# plug-in reports (an LV2 parameter with no other plug-in code reads 0 too).
# Usage: ardour_lv2_controls.sh LV2_BUNDLE VST3_BUNDLE ORVA_RENDER SAVED_STATES_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lv2=$(realpath -e "${1:?usage: ardour_lv2_controls.sh LV2_BUNDLE VST3_BUNDLE ORVA_RENDER SAVED_STATES_DIR}")
vst3=$(realpath -e "${2:?}")
render=$(realpath -e "${3:?}")
saved=$(realpath -e "${4:?}")
command -v ardour7-lua >/dev/null || { echo "ardour7-lua is missing: apt-get install ardour" >&2; exit 2; }

work=$(mktemp -d)
trap '[ -n "${ORVA_KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
# Ardour keeps its settings and its plug-in cache in this private home.
export HOME=$work/home
mkdir -p "$HOME/.vst3" "$work/lv2"
cp -r "$vst3" "$HOME/.vst3/"
cp -r "$lv2" "$work/lv2/"
# The system's LV2 folder holds the units' definitions, whose value format
# Ardour shows a unit with (Debian's lv2-dev).
export LV2_PATH=$work/lv2:/usr/lib/lv2
# Ardour trusts its VST3 cache only when it is newer than the plug-in, to the
# second, and finds a VST3 only through the cache its scanner writes.
find "$HOME/.vst3" -exec touch -d '1 minute ago' {} +
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$HOME/.vst3/$(basename "$vst3")" \
    >"$work/scan.log" 2>&1 || { cat "$work/scan.log"; echo "FAIL: Ardour's VST3 scanner did not take Orva"; exit 1; }

session=$work/session
for phase in new reload; do
    if ! timeout 300 ardour7-lua "$here/ardour_lv2_controls.lua" "$session" "$phase" >"$work/$phase.log" 2>&1 \
        || ! grep -q '^DONE' "$work/$phase.log"; then
        cat "$work/$phase.log"
        echo "FAIL: the $phase session did not run through"
        exit 1
    fi
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# What each control should be, from Orva's own list of its parameters:
# "id|name|lower|upper|default|kind|unit" (kind: number, switch or choice).
"$render" --list | awk '
    /^  ID / { id = index($0, "ID"); name = index($0, "NAME"); unit = index($0, "UNIT")
               def = index($0, "DEFAULT"); range = index($0, "RANGE"); listing = 1; next }
    listing && /^$/ { exit }
    listing {
        i = substr($0, id, name - id); n = substr($0, name, unit - name); u = substr($0, unit, def - unit)
        d = substr($0, def, range - def); r = substr($0, range)
        gsub(/^ +| +$/, "", i); gsub(/^ +| +$/, "", n); gsub(/^ +| +$/, "", u); gsub(/^ +| +$/, "", d)
        if (r == "off | on") { kind = "switch"; lower = 0; upper = 1; d = (d == "on") ? 1 : 0 }
        else if (r ~ /\|/) { kind = "choice"; lower = 0; upper = split(r, parts, "|") - 1; split(d, first, " "); d = first[1] }
        else { kind = "number"; split(r, ends, " \\.\\. "); lower = ends[1]; upper = ends[2] }
        print i "|" n "|" lower "|" upper "|" d "|" kind "|" u
    }' > "$work/expected"
[ "$(wc -l < "$work/expected")" -eq 34 ] || fail "orva-render --list gave $(wc -l < "$work/expected") parameters, not 34"

# Ardour's unit text for each of Orva's units.
shown_unit() { case $1 in dB) echo "dB" ;; ms) echo "ms" ;; Hz) echo "Hz" ;; st) echo "semi" ;; *) echo "" ;; esac; }

close_to() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= 1e-3 * (1 + (b < 0 ? -b : b))) }'; }

check_lv2_controls() { # phase
    local phase=$1 id name lower upper default kind unit line label alower aupper anormal toggled integer format value
    while IFS='|' read -r id name lower upper default kind unit; do
        line=$(grep "^CONTROL lv2 $id|" "$work/$phase.log" || true)
        [ -n "$line" ] || { fail "$phase: Ardour lists no LV2 control for $id"; continue; }
        IFS='|' read -r _ label alower aupper anormal toggled integer format value <<< "$line"
        [ "$label" = "$name" ] || fail "$phase: $id is called '$label' in Ardour, not '$name'"
        close_to "$alower" "$lower" && close_to "$aupper" "$upper" \
            || fail "$phase: $id ranges $alower..$aupper in Ardour, not $lower..$upper"
        close_to "$anormal" "$default" || fail "$phase: $id defaults to $anormal in Ardour, not $default"
        [ "$toggled" = "$([ "$kind" = switch ] && echo true || echo false)" ] \
            || fail "$phase: $id is $([ "$toggled" = true ] || echo "not ")a toggle in Ardour, but a $kind"
        [ "$integer" = "$([ "$kind" = choice ] && echo true || echo false)" ] \
            || fail "$phase: $id $([ "$integer" = true ] && echo "moves" || echo "does not move") in whole steps in Ardour, but is a $kind"
        unit=$(shown_unit "$unit")
        if [ -n "$unit" ]; then
            [[ $format == *" $unit" ]] || fail "$phase: $id shows as '$format' in Ardour, without $unit"
        fi
        echo "  $phase: Ardour's LV2 control $id reads $value" >> "$work/values"
    done < "$work/expected"
    [ "$(grep -c '^CONTROL lv2 ' "$work/$phase.log")" -eq 34 ] \
        || fail "$phase: Ardour lists $(grep -c '^CONTROL lv2 ' "$work/$phase.log") LV2 controls, not 34"
}
check_lv2_controls new
check_lv2_controls reload

# The VST3: the same names, in the same order, but the latency.
lv2_names=$(grep '^CONTROL lv2 ' "$work/new.log" | cut -d'|' -f2 | grep -vx Latency)
vst3_names=$(grep '^CONTROL vst3 ' "$work/new.log" | cut -d'|' -f2)
[ "$lv2_names" = "$vst3_names" ] || fail "the VST3's controls in Ardour differ from the LV2's beyond the latency:
$(diff <(echo "$lv2_names") <(echo "$vst3_names") || true)"

# The presets Ardour lists for the LV2.
for preset in "Init" "Trap Snare Bloom" "Vocal Ghost" "Kick Pumper" "Drum Bus Movement" "Ambient Wash" \
    "Reverse Crash" "Aggressive Beat"; do
    grep -qx "PRESET $preset true" "$work/new.log" || fail "Ardour does not list the preset '$preset'"
done
grep -qx "PRESET Default false" "$work/new.log" || fail "Ardour lists a preset 'Default'"

# Picking "Kick Pumper" in Ardour gives Orva's own state for it, curves included.
cmp -s "$session/orva-preset.state" "$saved/preset-3.state" \
    || fail "Orva's state after 'Kick Pumper' picked in Ardour is not the preset's own (tests/state/saved/preset-3.state)"

# A value set in Ardour reaches Orva, and Orva holds it through a reload.
for step in set reloaded; do
    grep -aq 'id="rsLength" value="800.0"' "$session/orva-$step.state" \
        || fail "Orva's state ($step) does not hold the RS Length of 800 ms set in Ardour"
done
cmp -s "$session/orva-set.state" "$session/orva-reloaded.state" \
    || fail "Orva's state changed between saving the session and loading it again"

echo "What Ardour shows as the LV2 controls' values (Ardour's own: it never takes what a plug-in reports):"
grep -E "(rsLength|threshold|rsMode) reads" "$work/values" || true

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "Ardour shows Orva's LV2 controls as Orva describes them, lists its presets, and every value it sets reaches Orva"
