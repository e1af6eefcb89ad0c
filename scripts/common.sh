# Shared by the build and test scripts: where things live and how to
# configure the build. Sourced, not run.
orva_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
orva_cache_dir="${ORVA_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/orva}"
orva_build_dir="${ORVA_BUILD_DIR:-$orva_root/build}"
orva_juce_prefix="$orva_cache_dir/juce-8.0.6+ds-2/install"

# Compiled objects are cached outside the clone and keyed on paths relative to
# it, so a fresh clone in another folder rebuilds from the cache.
export CCACHE_DIR="${CCACHE_DIR:-$orva_cache_dir/ccache}"
export CCACHE_BASEDIR="$orva_root"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

orva_configure() {
    cmake -S "$orva_root" -B "$orva_build_dir" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_PREFIX_PATH="$orva_juce_prefix" \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache \
        -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
        "$@"
}

# The clang builds with sanitizers (cmake/OrvaSanitizers.cmake). The
# AddressSanitizer build also holds the state fuzzer: its code carries
# libFuzzer's coverage hooks beside the sanitizers, so the tests and the
# fuzzer share one compiled copy of the plug-in and JUCE.
orva_asan_build_dir="${ORVA_ASAN_BUILD_DIR:-$orva_root/build-asan}"
orva_tsan_build_dir="${ORVA_TSAN_BUILD_DIR:-$orva_root/build-tsan}"

# usage: orva_configure_sanitized address,undefined|thread
orva_configure_sanitized() {
    local sanitizer=$1 build_dir fuzzers=OFF
    if [ "$sanitizer" = thread ]; then
        build_dir=$orva_tsan_build_dir
    else
        build_dir=$orva_asan_build_dir
        fuzzers=ON
    fi
    cmake -S "$orva_root" -B "$build_dir" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_PREFIX_PATH="$orva_juce_prefix" \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
        -DCMAKE_PROJECT_INCLUDE="$orva_root/cmake/OrvaSanitizers.cmake" \
        -DORVA_SANITIZER="$sanitizer" \
        -DORVA_BUILD_TESTS=ON -DORVA_BUILD_FUZZERS="$fuzzers" >/dev/null
}

# Installs those of the given Debian packages that are missing, with apt
# (through sudo when not root); prints what it does under the given tag.
# The system's apt configuration is used as it is, never changed.
orva_install_missing() {
    local tag=$1
    shift
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$package")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return
    fi
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    printf '[%s] installing: %s\n' "$tag" "${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
