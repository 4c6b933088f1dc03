# Sourced by the project's commands: installs what a fresh Debian machine lacks,
# then prepares the locale, a private Wine prefix and a display.
# Sets LUMVEX_ROOT, WINEPREFIX, LC_ALL, WINEDEBUG and DISPLAY.

LUMVEX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export LUMVEX_ROOT

lumvex_packages="cmake make g++ clang libclang-rt-14-dev googletest \
g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 xvfb xauth x11-utils \
locales fonts-wqy-microhei imagemagick"

lumvex_install_packages() {
    local missing=() p
    for p in $lumvex_packages; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "setup: installing ${missing[*]}"
    local sudo=
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -q >/dev/null
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

lumvex_locale() {
    locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$' && return 0
    echo "setup: generating the zh_CN.UTF-8 locale"
    local sudo=
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null ||
        echo 'zh_CN.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
    $sudo locale-gen >/dev/null
}

# A display for the GUI: the user's own when there is one, else a private Xvfb.
lumvex_display() {
    if [ -n "${DISPLAY:-}" ] && [ -z "${LUMVEX_FORCE_XVFB:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return 0
    fi
    local n
    for n in $(seq 90 120); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        LUMVEX_XVFB_PID=$!
        export DISPLAY=":$n"
        local i
        for i in $(seq 50); do
            xdpyinfo >/dev/null 2>&1 && return 0
            sleep 0.1
        done
    done
    echo "setup: could not start Xvfb" >&2
    return 1
}

# The Wine server is started after the display exists: one started without it
# hangs later GUI programs.
lumvex_wine() {
    export WINEPREFIX="${WINEPREFIX:-$LUMVEX_ROOT/build/wine}"
    export LC_ALL=zh_CN.UTF-8
    export WINEDEBUG=-all
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "setup: creating the Wine prefix $WINEPREFIX"
        mkdir -p "$WINEPREFIX"
        /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
        /usr/lib/wine/wineserver -w
    fi
    # Persistent, so that each test program does not start a server of its
    # own; one already running for this prefix answers with status 2.
    /usr/lib/wine/wineserver -p 2>/dev/null || [ $? -eq 2 ]
    # Start the prefix's background services now, away from our output: a
    # test program that started them would hand them its output pipe, and
    # CTest would wait for that pipe until its timeout.
    /usr/lib/wine/wine64 wineboot >/dev/null 2>&1
}

# Who manages the windows. Wine leaves a window to the window manager and,
# whenever it is hidden (every closed message box), waits two seconds for one
# to answer. The private Xvfb has no manager, so there Wine manages every window
# itself and closes it at once; on a user's display the manager does its work.
lumvex_window_manager() {
    local key='HKCU\Software\Wine\X11 Driver'
    if [ -n "${LUMVEX_XVFB_PID:-}" ]; then
        /usr/lib/wine/wine64 reg add "$key" /v Managed /d N /f >/dev/null 2>&1
    else
        /usr/lib/wine/wine64 reg delete "$key" /v Managed /f >/dev/null 2>&1 || true
    fi
}

# Lanes for the window tests, so that as many of them run at once: each lane
# is a display, a prefix and a Wine server of its own, since tests on one
# server share its foreground window and tests on one display its pixels.
# Lane 1 is the set-up above; every further lane gets a private Xvfb and a
# copy of the prefix, made afresh each time: its files hard-linked, but the
# registry copied (the server rewrites a linked registry file in place) and
# without the `wineserver` file, which names the first prefix's server folder.
# build/lanes/<lane> holds a lane's display and prefix for scripts/wine-run;
# build/lanes.json offers the lanes to CTest (--resource-spec-file).
lumvex_test_lanes() {
    local count=$1 dir=$LUMVEX_ROOT/build/lanes i prefix
    local display=$DISPLAY xvfb=${LUMVEX_XVFB_PID:-} ids='{"id": "lane1", "slots": 1}'
    lumvex_test_lanes_end
    mkdir -p "$dir"
    echo "$DISPLAY $WINEPREFIX" >"$dir/lane1"
    for i in $(seq 2 "$count"); do
        prefix=$WINEPREFIX-lane$i
        rm -rf "$prefix"
        cp -al "$WINEPREFIX" "$prefix"
        cp --remove-destination "$WINEPREFIX"/*.reg "$prefix/"
        rm -f "$prefix/wineserver" "$prefix/.display-test-lock"
        LUMVEX_FORCE_XVFB=1 lumvex_display || return 1
        LUMVEX_LANE_XVFB_PIDS="${LUMVEX_LANE_XVFB_PIDS:-} $LUMVEX_XVFB_PID"
        (WINEPREFIX=$prefix && lumvex_wine && lumvex_window_manager) || return 1
        echo "$DISPLAY $prefix" >"$dir/lane$i"
        ids+=", {\"id\": \"lane$i\", \"slots\": 1}"
        DISPLAY=$display LUMVEX_XVFB_PID=$xvfb
    done
    printf '{"version": {"major": 1, "minor": 0}, "local": [{"lumvex_display": [%s]}]}\n' \
        "$ids" >"$dir.json"
}

# Ends what lumvex_test_lanes started beyond lane 1.
lumvex_test_lanes_end() {
    local dir=$LUMVEX_ROOT/build/lanes lane display prefix
    for lane in "$dir"/lane*; do
        [ -f "$lane" ] && [ "$(basename "$lane")" != lane1 ] || continue
        read -r display prefix <"$lane"
        WINEPREFIX=$prefix /usr/lib/wine/wineserver -k >/dev/null 2>&1
    done
    [ -n "${LUMVEX_LANE_XVFB_PIDS:-}" ] && kill $LUMVEX_LANE_XVFB_PIDS 2>/dev/null
    LUMVEX_LANE_XVFB_PIDS=
    rm -rf "$dir" "$dir.json"
    return 0
}

lumvex_teardown() {
    /usr/lib/wine/wineserver -k >/dev/null 2>&1
    [ -n "${LUMVEX_XVFB_PID:-}" ] && kill "$LUMVEX_XVFB_PID" 2>/dev/null
    return 0
}

lumvex_setup() {
    lumvex_install_packages && lumvex_locale && lumvex_display && lumvex_wine &&
        lumvex_window_manager
}
