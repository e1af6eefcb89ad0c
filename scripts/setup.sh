#!/usr/bin/env bash
# Installs what Orva needs to build on Debian 12: the system's -dev packages
# and JUCE 8.0.6 from Debian's own source package, patched and installed into
# a cache folder outside the work tree. With --tests it adds what the tests
# need: GoogleTest and Google Benchmark, a virtual display, Debian's recorded
# drum kits (hydrogen-drumkits) that the sound checks play, and Ardour with a
# JACK server and a peer plug-in for the run in a real DAW. Safe to re-run:
# each step is skipped when its result is already there.
#   usage: scripts/setup.sh [--tests]
set -euo pipefail
source "$(dirname "$0")/common.sh"

readonly JUCE_VERSION="8.0.6+ds-2"
readonly JUCE_DSC_SHA256="875f60aa9810331de2b41dcc3b2d3af86dbcb8bbb4571b30d26e34cc3f96db58"
readonly JUCE_DEBIAN_SHA256="98f781365d85d35639b5c47416b769c3d68ad9858c8559fc6c80bb95710976a1"
readonly JUCE_ORIG_SHA256="4126ec8066866a1ccbc9cdd2beac712fd51e55ac7f24d8fdc45077b187a358ef"

readonly BUILD_PACKAGES=(
    pkgconf cmake ninja-build dpkg-dev g++ ccache
    libasound2-dev libfreetype-dev libfontconfig-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
    libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev
    libfftw3-dev
)
readonly TEST_PACKAGES=(
    libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth serdi
    hydrogen-drumkits
    ardour jackd2 libjack-jackd2-dev libsndfile1-dev dragonfly-reverb-lv2 jalv liblilv-dev
)

cache_dir="${ORVA_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/orva}"
juce_root="$cache_dir/juce-$JUCE_VERSION"
juce_prefix="$juce_root/install"

log() { printf '[setup] %s\n' "$*"; }

install_packages() {
    local packages=("${BUILD_PACKAGES[@]}")
    if [ "$with_tests" = 1 ]; then
        packages+=("${TEST_PACKAGES[@]}")
    fi
    orva_install_missing setup "${packages[@]}"
    log "system packages: all present"
}

# The mirror this machine already uses for Debian itself (not the security
# archive), read from its apt sources: deb822 "URIs:" fields first, then
# one-line "deb URI suite" entries.
debian_mirror() {
    local uri
    uri=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null \
          | sed -n 's/^URIs:[[:space:]]*//p' | tr ' ' '\n' \
          | grep -v -e '^$' -e 'security' | grep -i 'debian' | head -n 1 || true)
    if [ -z "$uri" ]; then
        uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null \
              | sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\).*/\2/p' \
              | grep -v 'security' | grep -i 'debian' | head -n 1 || true)
    fi
    [ -n "$uri" ] || { echo "no Debian mirror found in /etc/apt sources" >&2; return 1; }
    printf '%s\n' "${uri%/}"
}

check_sha256() {
    local file=$1 expected=$2
    echo "$expected  $file" | sha256sum --check --quiet - \
        || { echo "checksum mismatch: $file" >&2; return 1; }
}

download_juce_source() {
    local download_dir=$1 apt_dir="$juce_root/apt"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$download_dir"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $(debian_mirror) trixie main" \
        > "$apt_dir/sources.list"
    local private_apt=(
        -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
        -o "Dir::Etc::sourceparts=/nonexistent"
        -o "Dir::State::Lists=$apt_dir/lists"
        -o "Dir::Cache=$apt_dir/cache"
        -o "APT::Sandbox::User=$(id -un)"
    )
    log "fetching JUCE $JUCE_VERSION source package (private apt state in $apt_dir)"
    apt-get -qq "${private_apt[@]}" update
    (cd "$download_dir" && apt-get -qq "${private_apt[@]}" source --download-only "juce=$JUCE_VERSION")
    (cd "$download_dir" \
        && check_sha256 "juce_$JUCE_VERSION.dsc" "$JUCE_DSC_SHA256" \
        && check_sha256 "juce_$JUCE_VERSION.debian.tar.xz" "$JUCE_DEBIAN_SHA256" \
        && check_sha256 "juce_${JUCE_VERSION%-*}.orig.tar.xz" "$JUCE_ORIG_SHA256")
}

# Two of Debian's patches are made for Debian's own JUCE packages and get in
# the way of a plug-in build from this tree: one defines the LV2 URI as the
# plug-in name (every LV2 build then fails its URI check), the other points an
# installed JUCEConfig.cmake at the system-wide module folder. Then the fixes
# in scripts/juce-patches are applied, each explained in its own header.
adapt_juce_tree() {
    local tree=$1
    local macros="$tree/modules/juce_audio_plugin_client/detail/juce_CheckSettingMacros.h"
    sed -i '/^#if JucePlugin_Build_LV2 && ! defined (JucePlugin_LV2URI)/,/^#endif/d' "$macros"
    if grep -q '#define JucePlugin_LV2URI' "$macros"; then
        echo "could not remove Debian's LV2 URI default from $macros" >&2
        return 1
    fi
    (cd "$tree" && patch -R -p1 --quiet < debian/patches/debian_cmake.patch)
    local fix
    for fix in "$orva_root"/scripts/juce-patches/*.patch; do
        (cd "$tree" && patch -p1 --quiet --forward < "$fix")
    done
}

# Names the JUCE build after the patches applied to it, so that a cache
# built with other patches is rebuilt.
juce_stamp() {
    local patches
    patches=$(cat "$orva_root"/scripts/juce-patches/*.patch | sha256sum | cut -c1-12)
    echo "$juce_prefix/.orva-juce-$JUCE_VERSION-$patches"
}

build_juce() {
    local stamp
    stamp=$(juce_stamp)
    if [ -f "$stamp" ]; then
        log "JUCE $JUCE_VERSION: already installed in $juce_prefix"
        return
    fi
    local work="$juce_root/work"
    rm -rf "$work" "$juce_prefix"
    download_juce_source "$work/download"
    log "unpacking with dpkg-source (Debian's patches applied)"
    (cd "$work" && dpkg-source -x "download/juce_$JUCE_VERSION.dsc" source 2>&1 \
        | grep -v -e "^dpkg-source: info" -e "signature" -e "gpgv" || true)
    adapt_juce_tree "$work/source"
    log "building JUCE's tools and installing into $juce_prefix"
    cmake -S "$work/source" -B "$work/build" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$juce_prefix" \
        -DJUCE_BUILD_EXTRAS=OFF -DJUCE_BUILD_EXAMPLES=OFF \
        -DJUCE_TOOL_INSTALL_DIR=bin >/dev/null
    cmake --build "$work/build"
    cmake --install "$work/build" >/dev/null
    rm -rf "$work/build" "$work/download"
    touch "$stamp"
}

main() {
    case "${1:-}" in
        --tests) with_tests=1 ;;
        "") with_tests=0 ;;
        *) echo "usage: scripts/setup.sh [--tests]" >&2; exit 2 ;;
    esac
    install_packages
    build_juce
    log "JUCE prefix: $juce_prefix"
}

main "$@"
