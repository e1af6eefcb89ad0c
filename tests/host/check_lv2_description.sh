#!/usr/bin/env bash
# Reads the built LV2 bundle's data file as an LV2 host's RDF parser does and
# checks that each parameter carries its unit, as VST3 hosts show it, and its
# section, the parameters added after the first release included.
# Usage: check_lv2_description.sh BUNDLE PLUGIN_URI
set -euo pipefail
bundle=${1:?usage: check_lv2_description.sh BUNDLE PLUGIN_URI}
uri=${2:?usage: check_lv2_description.sh BUNDLE PLUGIN_URI}

triples=$(serdi -i turtle -o ntriples "file://$(realpath "$bundle")/dsp.ttl")

# id, unit (- for none), section
expected="
threshold db trigger
sensitivity - trigger
minInterval ms trigger
knee - trigger
loHz hz trigger
hiHz hz trigger
probability - trigger
mutation - trigger
dynamics - trigger
rsEnable - reverseSwell
rsPreset - reverseSwell
rsMode - reverseSwell
rsLength ms reverseSwell
rsReverb - reverseSwell
rsMix - reverseSwell
rsColor - reverseSwell
rsDirection - reverseSwell
rsPitch semitone12TET reverseSwell
rsHarmony - reverseSwell
rsLoHz hz reverseSwell
rsHiHz hz reverseSwell
vsEnable - volumeShape
vsPreset - volumeShape
vsLength ms volumeShape
vsIntensity - volumeShape
vsMix - volumeShape
vsLoHz hz volumeShape
vsHiHz hz volumeShape
outputGain db output
bypass - output
latencyMode - output
triggerSource - trigger
rsSync - reverseSwell
vsSync - volumeShape
"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

objects_of() { # subject-id predicate-uri
    { grep -F "<$uri:$1> <$2> " <<< "$triples" || true; } | sed 's/.*> <\([^>]*\)> \.$/\1/' | sort
}

while read -r id unit section; do
    [ -n "$id" ] || continue
    units=$(objects_of "$id" "http://lv2plug.in/ns/extensions/units#unit")
    if [ "$unit" = - ]; then
        [ -z "$units" ] || fail "$id has units $units, none expected"
    else
        [ "$units" = "http://lv2plug.in/ns/extensions/units#$unit" ] || fail "$id has units '$units', not $unit"
    fi
    groups=$(objects_of "$id" "http://lv2plug.in/ns/ext/port-groups#group")
    [ "$groups" = "$uri:paramgroup_$section" ] || fail "$id is in '$groups', not $section"
done <<< "$expected"

parameters=$(grep -cF "> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://lv2plug.in/ns/lv2core#Parameter> ." <<< "$triples")
listed=$(grep -c . <<< "$expected")
[ "$parameters" -eq "$listed" ] || fail "the bundle has $parameters parameters, the table $listed"

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "all $listed parameters carry their units and sections"
