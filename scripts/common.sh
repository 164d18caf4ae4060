# Shared by scripts/test, scripts/test-threads and scripts/run: configuration and build, and a virtual X server.
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TAVESK_BUILD_DIR:-$repo/build}"
build_type="${TAVESK_BUILD_TYPE:-Debug}"

# ccache only hits across fresh clones with these (JUCE uses __DATE__ and __TIME__), and caches
# the compiles that use a precompiled header only with pch_defines and the include-file times
# (the header is made in the same build, just before the files that use it).
export CCACHE_BASEDIR="$repo"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

# Builds into a folder of its own (the folder, then CMake options), then runs ctest there.
# TAVESK_CTEST_FILTER holds ctest filter arguments of the pass, the array ctest_args the caller's.
# A failed test runs once more before it fails the pass: the tests that drive whole programs under
# a window manager can miss a deadline on a loaded machine. Its first failure stays in the output.
build_and_test() {
    local dir="$1"
    shift
    local targets=()
    [ -n "${TAVESK_PASS_TARGETS:-}" ] && read -r -a targets <<<"$TAVESK_PASS_TARGETS"
    # Line tables only (-g1): what a sanitizer's or the crash log's stack trace shows, for a quarter
    # less compile time and half the object size of full debug information.
    cmake -S "$repo" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DTAVESK_BUILD_TESTS=ON \
        -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 "$@" >/dev/null &&
        cmake --build "$dir" ${targets[@]+--target "${targets[@]}"} ${TAVESK_BUILD_JOBS:+-j "$TAVESK_BUILD_JOBS"} &&
        (cd "$dir" && ctest --output-on-failure -j "$(nproc)" --repeat until-pass:2 ${TAVESK_CTEST_FILTER:-} \
            ${ctest_args[@]+"${ctest_args[@]}"})
}

xvfb_pid=""
wm_pid=""

# Starts Xvfb on a free display (chosen by Xvfb itself) and openbox on it; exports DISPLAY.
start_virtual_display() {
    local fifo
    fifo="$(mktemp -u)"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 +extension Composite -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    xvfb_pid=$!
    local number
    if ! read -r -t 20 number <"$fifo"; then
        rm -f "$fifo"
        echo "could not start Xvfb" >&2
        return 1
    fi
    rm -f "$fifo"
    export DISPLAY=":$number"
    openbox >/dev/null 2>&1 &
    wm_pid=$!
    # openbox is ready when it has claimed the window-manager selection.
    for _ in $(seq 1 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
}

stop_virtual_display() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    wm_pid=""
    xvfb_pid=""
    return 0
}
