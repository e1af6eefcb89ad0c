#!/usr/bin/env bash
# Installs Orva the three ways a user can and checks each as a user would:
# every file in place, the installed bundles load and play in a plug-in
# host, and removal leaves nothing behind.
#   1. cmake --install into a temporary prefix;
#   2. the Debian package from cpack, installed with dpkg and removed again
#      (needs root or password-less sudo; skipped otherwise);
#   3. scripts/install.sh for a user (a temporary HOME), then --uninstall.
# Usage: check_install.sh BUILD_DIR HOST_TESTS
set -euo pipefail

build=${1:?usage: check_install.sh BUILD_DIR HOST_TESTS}
host_tests=${2:?usage: check_install.sh BUILD_DIR HOST_TESTS}
root=$(cd "$(dirname "$0")/../.." && pwd)

work=$(mktemp -d)
package_installed=false
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo -n)
cleanup() {
    if $package_installed; then
        "${sudo[@]}" dpkg -r orva >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }

# The files an install puts under a prefix, relative to it.
installed_files=(
    lib/vst3/Orva.vst3/Contents/x86_64-linux/Orva.so
    lib/vst3/Orva.vst3/Contents/Resources/moduleinfo.json
    lib/lv2/Orva.lv2/manifest.ttl
    lib/lv2/Orva.lv2/dsp.ttl
    lib/lv2/Orva.lv2/ui.ttl
    lib/lv2/Orva.lv2/libOrva.so
    lib/lv2/Orva.lv2/presets.ttl
    "share/vst3/presets/Quonlabs/Orva/Trap Snare Bloom.vstpreset"
    bin/orva-render
)
readonly presets=8

expect_files() {
    local prefix=$1
    for file in "${installed_files[@]}"; do
        [ -f "$prefix/$file" ] || fail "missing $prefix/$file"
    done
    [ -x "$prefix/bin/orva-render" ] || fail "$prefix/bin/orva-render is not executable"
}

# Runs the whole host suite (but the one that needs a display) on installed
# bundles: loaded through JUCE's VST3 and LV2 hosting, played, saved,
# restored and treated as a strict validator treats them.
expect_hosts_load() {
    local vst3=$1 lv2=$2 vst3_presets=$3
    ORVA_VST3_BUNDLE="$vst3" ORVA_LV2_BUNDLE="$lv2" ORVA_VST3_PRESETS="$vst3_presets" "$host_tests" \
        --gtest_filter='-*EditorOpensAsAWindowWhileAudioRuns*' > "$work/host.log" 2>&1 \
        || { cat "$work/host.log"; fail "the host tests fail on $vst3 and $lv2"; }
    grep -q '^\[  PASSED  \] [1-9][0-9]* tests' "$work/host.log" || { cat "$work/host.log"; fail "the host ran no tests"; }
}

echo "== cmake --install into a prefix"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" --component orva >/dev/null
expect_files "$prefix"
[ "$(cd "$prefix" && find . -type f | wc -l)" -eq "$(cd "$build/Orva_artefacts/Release" && find VST3/Orva.vst3 LV2/Orva.lv2 -type f | wc -l | awk -v presets=$presets '{print $1 + 1 + presets}')" ] \
    || fail "the prefix holds other files than the two bundles, the VST3 presets and orva-render: $(cd "$prefix" && find . -type f)"
"$prefix/bin/orva-render" --help >/dev/null || fail "the installed orva-render does not run"
expect_hosts_load "$prefix/lib/vst3/Orva.vst3" "$prefix/lib/lv2/Orva.lv2" "$prefix/share/vst3/presets/Quonlabs/Orva"
if grep -q 'foaf:\(homepage\|mbox\) <>' "$prefix/lib/lv2/Orva.lv2/dsp.ttl"; then
    fail "dsp.ttl links the maintainer to itself"
fi
grep -q 'doap:description "[^"]\+look-ahead"' "$prefix/lib/lv2/Orva.lv2/dsp.ttl" || fail "dsp.ttl has no description"

echo "== the Debian package"
(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/orva_*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = orva ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = 1.30.0 ] || fail "package version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libfreetype6 libflac12 libvorbisenc2 libfftw3-single3; do
    [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
contents=$(dpkg-deb -c "$deb")
for file in "${installed_files[@]}"; do
    grep -q "\./usr/$file\$" <<< "$contents" || fail "the package lacks /usr/$file"
done
if [ "$(id -u)" -eq 0 ] || sudo -n true 2>/dev/null; then
    if dpkg-query -W -f='${Status}' orva 2>/dev/null | grep -q 'install ok installed'; then
        echo "orva is already installed on this machine: the package is checked, not installed"
    else
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive dpkg -i "$deb" >/dev/null || fail "dpkg -i"
        package_installed=true
        expect_files /usr
        expect_hosts_load /usr/lib/vst3/Orva.vst3 /usr/lib/lv2/Orva.lv2 /usr/share/vst3/presets/Quonlabs/Orva
        listed=$(dpkg -L orva)
        "${sudo[@]}" dpkg -r orva >/dev/null || fail "dpkg -r"
        package_installed=false
        for file in "${installed_files[@]}"; do
            [ ! -e "/usr/$file" ] || fail "/usr/$file is left after removal"
        done
        while IFS= read -r path; do
            [[ $path == /usr/lib/vst3/Orva.vst3* || $path == /usr/lib/lv2/Orva.lv2* || $path == /usr/share/vst3/presets/Quonlabs/Orva/* ]] || continue
            [ ! -e "$path" ] || fail "$path is left after removal"
        done <<< "$listed"
    fi
else
    echo "not root and no password-less sudo: the package is checked, not installed"
fi

echo "== scripts/install.sh for a user"
# Another HOME, but the same JUCE and compiler cache as this build.
cache="${ORVA_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/orva}"
export ORVA_CACHE_DIR="$cache" CCACHE_DIR="${CCACHE_DIR:-$cache/ccache}"
home="$work/home"
mkdir -p "$home/.vst3"
touch "$home/.vst3/SomeoneElse.vst3"
HOME="$home" ORVA_BUILD_DIR="$build" bash "$root/scripts/install.sh" > "$work/user.log" 2>&1 \
    || { cat "$work/user.log"; fail "scripts/install.sh"; }
for file in .vst3/Orva.vst3/Contents/x86_64-linux/Orva.so .lv2/Orva.lv2/dsp.ttl .lv2/Orva.lv2/presets.ttl \
            ".vst3/presets/Quonlabs/Orva/Kick Pumper.vstpreset" .local/bin/orva-render; do
    [ -f "$home/$file" ] || fail "scripts/install.sh did not put $home/$file"
done
[ "$(find "$home/.vst3/presets/Quonlabs/Orva" -name '*.vstpreset' | wc -l)" -eq $presets ] \
    || fail "scripts/install.sh put $(find "$home/.vst3/presets" -type f | wc -l) VST3 presets, not $presets"
expect_hosts_load "$home/.vst3/Orva.vst3" "$home/.lv2/Orva.lv2" "$home/.vst3/presets/Quonlabs/Orva"
HOME="$home" bash "$root/scripts/install.sh" --uninstall > "$work/user.log" 2>&1 \
    || { cat "$work/user.log"; fail "scripts/install.sh --uninstall"; }
left=$(cd "$home" && find . -mindepth 1 | LC_ALL=C sort | head -20 | tr '\n' ' ')
[ "$left" = "./.local ./.local/bin ./.local/share ./.lv2 ./.vst3 ./.vst3/SomeoneElse.vst3 " ] \
    || fail "after --uninstall the home folder holds: $left"

echo "all three installs are complete and come out cleanly"
