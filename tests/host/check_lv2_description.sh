#!/usr/bin/env bash
# Reads the built LV2 bundle's data file as an LV2 host's RDF parser does and
# checks that each parameter carries what VST3 hosts know of it: its unit;
# its section, the parameters added after the first release included; its
# type (a switch is an atom:Bool, a choice an atom:Int, hosts build their
# controls from it); a logarithmic travel where its range is skewed; and
# "not automatic" where hosts must not automate it.
# Usage: check_lv2_description.sh BUNDLE PLUGIN_URI
set -euo pipefail
bundle=${1:?usage: check_lv2_description.sh BUNDLE PLUGIN_URI}
uri=${2:?usage: check_lv2_description.sh BUNDLE PLUGIN_URI}

triples=$(serdi -i turtle -o ntriples "file://$(realpath "$bundle")/dsp.ttl")

# id, unit (- for none), section, type, port properties (- for none)
expected="
threshold db trigger Float -
sensitivity - trigger Float -
minInterval ms trigger Float logarithmic
knee - trigger Float -
loHz hz trigger Float logarithmic
hiHz hz trigger Float logarithmic
probability - trigger Float -
mutation - trigger Float -
dynamics - trigger Float -
rsEnable - reverseSwell Bool -
rsPreset - reverseSwell Int -
rsMode - reverseSwell Int -
rsLength ms reverseSwell Float logarithmic
rsReverb - reverseSwell Float -
rsMix - reverseSwell Float -
rsColor - reverseSwell Float -
rsDirection - reverseSwell Int -
rsPitch semitone12TET reverseSwell Float -
rsHarmony - reverseSwell Int -
rsLoHz hz reverseSwell Float logarithmic
rsHiHz hz reverseSwell Float logarithmic
vsEnable - volumeShape Bool -
vsPreset - volumeShape Int -
vsLength ms volumeShape Float logarithmic
vsIntensity - volumeShape Float -
vsMix - volumeShape Float -
vsLoHz hz volumeShape Float logarithmic
vsHiHz hz volumeShape Float logarithmic
outputGain db output Float -
bypass - output Bool -
latencyMode - output Int notAutomatic
triggerSource - trigger Int -
rsSync - reverseSwell Int -
vsSync - volumeShape Int -"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

objects_of() { # subject-id predicate-uri
    { grep -F "<$uri:$1> <$2> " <<< "$triples" || true; } | sed 's/.*> <\([^>]*\)> \.$/\1/' | sort
}

while read -r id unit section type properties; do
    [ -n "$id" ] || continue
    units=$(objects_of "$id" "http://lv2plug.in/ns/extensions/units#unit")
    if [ "$unit" = - ]; then
        [ -z "$units" ] || fail "$id has units $units, none expected"
    else
        [ "$units" = "http://lv2plug.in/ns/extensions/units#$unit" ] || fail "$id has units '$units', not $unit"
    fi
    groups=$(objects_of "$id" "http://lv2plug.in/ns/ext/port-groups#group")
    [ "$groups" = "$uri:paramgroup_$section" ] || fail "$id is in '$groups', not $section"
    range=$(objects_of "$id" "http://www.w3.org/2000/01/rdf-schema#range")
    [ "$range" = "http://lv2plug.in/ns/ext/atom#$type" ] || fail "$id ranges over '$range', not atom:$type"
    # JUCE marks choices and switches with lv2:enumeration and lv2:toggled; the rest are the bundle's own.
    own=$(objects_of "$id" "http://lv2plug.in/ns/lv2core#portProperty" | grep -v "lv2core#\(enumeration\|toggled\)" || true)
    if [ "$properties" = - ]; then
        [ -z "$own" ] || fail "$id has port properties $own, none expected"
    else
        [ "$own" = "http://lv2plug.in/ns/ext/port-props#$properties" ] || fail "$id has port properties '$own', not $properties"
    fi
done <<< "$expected"

parameters=$(grep -cF "> <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://lv2plug.in/ns/lv2core#Parameter> ." <<< "$triples")
listed=$(grep -c . <<< "$expected")
[ "$parameters" -eq "$listed" ] || fail "the bundle has $parameters parameters, the table $listed"

[ "$failures" -eq 0 ] || { echo "$failures failures"; exit 1; }
echo "all $listed parameters carry their units, sections, types and travel"
