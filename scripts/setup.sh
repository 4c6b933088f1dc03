# Sourced by the project's commands: installs what a fresh Debian machine lacks,
# then prepares the locale, a private Wine prefix and a display.
# Sets LUMVEX_ROOT, LUMVEX_WINE, LUMVEX_WINESERVER, WINEPREFIX, WINEDEBUG and
# DISPLAY. The Chinese locale goes only to the Windows programs
# (lumvex_windows_locale): the scripts and the tools they call keep the
# user's own.

LUMVEX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export LUMVEX_ROOT

# clang's runtime (sanitizers, libFuzzer) is added by lumvex_install_packages:
# its package is named after the installed clang's version.
# Boost's headers for the loopback service's HTTP (Beast over Asio); the
# 32-bit cross compiler for a 32-bit Lumvex.dll, the integrators' commonest
# mistake, in the binding tests; Chromium, its driver and Selenium, and
# Firefox, for the example web page's tests in real browsers (Node and npm
# come from lumvex_node); python3-jsonschema to check every answer the tests
# produce against web/schema/; wixl (msitools) for the Windows Installer
# package.
lumvex_packages="cmake make g++ clang googletest nlohmann-json3-dev libboost1.81-dev \
g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools wine64 xvfb xauth \
x11-utils locales fonts-wqy-microhei imagemagick python3 chromium chromium-driver \
python3-selenium python3-jsonschema wixl firefox-esr"

# Installs those of the named packages that are missing.
lumvex_apt_install() {
    local missing=() p installed
    # One query for all: each start of dpkg-query costs a noticeable moment.
    installed=" $(dpkg-query -W -f='${Package}=${db:Status-Abbrev} ' "$@" 2>/dev/null) "
    for p in "$@"; do
        [[ $installed == *" $p=ii "* ]] || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "setup: installing ${missing[*]}"
    local sudo=
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    if [ -z "${lumvex_apt_updated:-}" ]; then
        $sudo apt-get update -q >/dev/null || return 1
        lumvex_apt_updated=1
    fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

# The package of clang's runtime libraries for the clang installed, e.g.
# libclang-rt-14-dev for clang 14.
lumvex_clang_runtime_package() {
    local version
    version=$(clang -dumpversion 2>/dev/null) || return 1
    echo "libclang-rt-${version%%.*}-dev"
}

lumvex_install_packages() {
    lumvex_apt_install $lumvex_packages || return 1
    local runtime
    if ! runtime=$(lumvex_clang_runtime_package); then
        echo "setup: clang does not run after its installation" >&2
        return 1
    fi
    lumvex_apt_install "$runtime" && lumvex_node
}

# Node and npm for the web module's tests and the Firefox driver: Debian's,
# unless the machine has a node and npm of its own (Debian's npm package
# would fight a node installed from elsewhere, which carries its own npm).
# Then web/'s development packages (typescript, puppeteer-core) as
# web/package-lock.json pins them, again whenever the lock file changed.
lumvex_node() {
    if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
        lumvex_apt_install nodejs npm || return 1
    fi
    local web=$LUMVEX_ROOT/web
    [ -f "$web/node_modules/.package-lock.json" ] &&
        [ ! "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ] && return 0
    echo "setup: installing web/'s npm packages (npm ci)"
    (cd "$web" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
}

# Chinese for the program; English for running its window tests again under a
# system locale whose code page is not Chinese.
lumvex_locale() {
    local missing=() name
    for name in zh_CN.UTF-8 en_US.UTF-8; do
        locale -a 2>/dev/null | grep -qi "^${name%%.*}\.utf-\?8$" || missing+=("$name")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "setup: generating the locales ${missing[*]}"
    local sudo=
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    for name in "${missing[@]}"; do
        grep -q "^$name UTF-8" /etc/locale.gen 2>/dev/null ||
            echo "$name UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
    done
    $sudo locale-gen >/dev/null
}

# The locale of the Windows programs: Chinese (PRC), so that their ANSI code
# page is 936, unless LUMVEX_LOCALE names another.
lumvex_windows_locale() {
    echo "${LUMVEX_LOCALE:-zh_CN.UTF-8}"
}

# Wine's loader and server, where the installed Wine keeps them: Debian 12's
# wine64 has /usr/lib/wine/wine64 and /usr/lib/wine/wineserver; other
# packagings name the loader wine or put both on the PATH. Resolved once and
# exported, for scripts/wine-run too.
lumvex_wine_paths() {
    [ -n "${LUMVEX_WINE:-}" ] && [ -n "${LUMVEX_WINESERVER:-}" ] && return 0
    local p
    LUMVEX_WINE=
    for p in /usr/lib/wine/wine64 /usr/lib/wine/wine "$(command -v wine64)" "$(command -v wine)"; do
        if [ -n "$p" ] && [ -x "$p" ]; then
            LUMVEX_WINE=$p
            break
        fi
    done
    LUMVEX_WINESERVER=
    for p in /usr/lib/wine/wineserver "$(command -v wineserver)" /usr/lib/wine/wineserver64; do
        if [ -n "$p" ] && [ -x "$p" ]; then
            LUMVEX_WINESERVER=$p
            break
        fi
    done
    if [ -z "$LUMVEX_WINE" ] || [ -z "$LUMVEX_WINESERVER" ]; then
        echo "setup: cannot find Wine's loader (wine64, wine) and server (wineserver)" >&2
        return 1
    fi
    export LUMVEX_WINE LUMVEX_WINESERVER
}

# A display for the GUI: the user's own when there is one, else a private Xvfb.
# An Xvfb that gives up (its display taken meanwhile) or does not answer is
# ended before the next display is tried; LUMVEX_XVFB_PID names the one kept.
lumvex_display() {
    if [ -n "${DISPLAY:-}" ] && [ -z "${LUMVEX_FORCE_XVFB:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return 0
    fi
    local n pid i
    for n in $(seq 90 120); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        pid=$!
        for i in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            # The lock file names the server that owns the display: one
            # started meanwhile by someone else may answer on it too.
            if [ "$(tr -d ' \n' 2>/dev/null <"/tmp/.X$n-lock")" = "$pid" ] &&
                DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
                LUMVEX_XVFB_PID=$pid
                export DISPLAY=":$n"
                return 0
            fi
            sleep 0.1
        done
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    echo "setup: could not start Xvfb" >&2
    return 1
}

# Where Wine is and which prefix it uses.
lumvex_wine_env() {
    lumvex_wine_paths || return 1
    export WINEPREFIX="${WINEPREFIX:-$LUMVEX_ROOT/build/wine}"
    export WINEDEBUG=-all
}

# The Wine server is started after the display exists: one started without it
# hangs later GUI programs. Server and prefix get the Windows programs' locale,
# as the prefix takes its regional settings from it.
lumvex_wine_start() {
    lumvex_wine_env || return 1
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX"
        "$LUMVEX_ROOT/scripts/wine-run" wineboot -i >/dev/null 2>&1
        LC_ALL=$(lumvex_windows_locale) "$LUMVEX_WINESERVER" -w
    fi
    # Persistent, so that each test program does not start a server of its
    # own; one already running for this prefix answers with status 2.
    LC_ALL=$(lumvex_windows_locale) "$LUMVEX_WINESERVER" -p 2>/dev/null || [ $? -eq 2 ]
}

# Starts the prefix's background services, away from our output: a test
# program that started them would hand them its output pipe, and CTest would
# wait for that pipe until its timeout. Takes a few seconds.
lumvex_wine_services() {
    "$LUMVEX_ROOT/scripts/wine-run" wineboot >/dev/null 2>&1
}

# No debugger for a program that crashes: the process ends at once with the
# exception's code, as on Windows for a process whose job says so (the
# service's reader children). Wine's own, started for every unhandled
# exception, takes seconds under load, writes its report into whatever output
# the program had, and once hung a test's pipe for half an hour.
lumvex_wine_no_crash_debugger() {
    local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
    grep -q '^"Debugger"="winedbg' "$WINEPREFIX/system.reg" 2>/dev/null || return 0
    "$LUMVEX_ROOT/scripts/wine-run" reg delete "$key" /v Debugger /f >/dev/null 2>&1 || true
}

# A prefix ready for our programs: its server, services, fonts and window handling.
lumvex_wine() {
    lumvex_wine_start && lumvex_wine_services && lumvex_wine_no_crash_debugger &&
        lumvex_wine_fonts && lumvex_window_manager
}

# A prefix ready for programs that open no window: its server and services.
lumvex_wine_no_display() {
    lumvex_wine_start && lumvex_wine_services && lumvex_wine_no_crash_debugger
}

# No display at all, for programs that open no window (the console reader):
# neither the user's nor a private Xvfb. Wine then opens no X connection.
lumvex_no_display() {
    unset DISPLAY
}

# The dialogs' font, MS Shell Dlg, stands for Tahoma under a system locale
# whose code page is not Chinese (SimSun under a Chinese one). Wine has no
# Tahoma here, and what it falls back on has no Chinese characters: the name
# is given the CJK font we install, so the program's Chinese reads under an
# English locale too.
lumvex_wine_fonts() {
    grep -q '^"Tahoma"="WenQuanYi Micro Hei"' "$WINEPREFIX/user.reg" 2>/dev/null && return 0
    "$LUMVEX_ROOT/scripts/wine-run" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Tahoma \
        /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1
}

# Who manages the windows. Wine leaves a window to the window manager and,
# whenever it is hidden (every closed message box), waits two seconds for one
# to answer. The private Xvfb has no manager, so there Wine manages every window
# itself and closes it at once; on a user's display the manager does its work.
lumvex_window_manager() {
    local key='HKCU\Software\Wine\X11 Driver'
    if [ -n "${LUMVEX_XVFB_PID:-}" ]; then
        "$LUMVEX_ROOT/scripts/wine-run" reg add "$key" /v Managed /d N /f >/dev/null 2>&1
    else
        "$LUMVEX_ROOT/scripts/wine-run" reg delete "$key" /v Managed /f >/dev/null 2>&1 || true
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
# build/lanes.json offers the lanes to CTest (test preset win64-lanes).
# The service's and the web page's tests (LUMVEX_SERVICE_TEST) get copies of
# their own too, build/lanes/service<n>, without a display, one for every four
# lanes (at least one), offered as the resource lumvex_service: their
# hundreds of sockets and processes then go through servers of their own
# rather than the one the window tests of lane 1 wait on, and on a machine
# with many cores they no longer wait for each other one at a time. A test
# looks at its prefix's temporary folder and registry, so no two share one.
# Every lane's desktop is then held, for as long as its Wine server runs, by
# the window tests' desktop_holder.exe (so build/win64 has it built), with
# its output going nowhere: a desktop that a test started would be that
# test's child.
lumvex_test_lanes() {
    local count=$1 dir=$LUMVEX_ROOT/build/lanes i prefix lane lane_display lane_prefix
    local display=$DISPLAY xvfb=${LUMVEX_XVFB_PID:-} ids='{"id": "lane1", "slots": 1}'
    lumvex_test_lanes_end
    mkdir -p "$dir"
    echo "$DISPLAY $WINEPREFIX" >"$dir/lane1"
    for i in $(seq 2 "$count"); do
        prefix=$WINEPREFIX-lane$i
        lumvex_prefix_copy "$prefix"
        LUMVEX_FORCE_XVFB=1 lumvex_display || return 1
        LUMVEX_LANE_XVFB_PIDS="${LUMVEX_LANE_XVFB_PIDS:-} $LUMVEX_XVFB_PID"
        (WINEPREFIX=$prefix && lumvex_wine) || return 1
        echo "$DISPLAY $prefix" >"$dir/lane$i"
        ids+=", {\"id\": \"lane$i\", \"slots\": 1}"
        DISPLAY=$display LUMVEX_XVFB_PID=$xvfb
    done
    local services=$(((count + 3) / 4)) service_ids=
    for i in $(seq 1 "$services"); do
        prefix=$WINEPREFIX-service$i
        lumvex_prefix_copy "$prefix"
        (WINEPREFIX=$prefix && unset DISPLAY && lumvex_wine_no_display) || return 1
        echo "- $prefix" >"$dir/service$i"
        service_ids+="${service_ids:+, }{\"id\": \"service$i\", \"slots\": 1}"
    done
    printf '{"version": {"major": 1, "minor": 0}, "local": [%s]}\n' \
        "{\"lumvex_display\": [$ids], \"lumvex_service\": [$service_ids]}" >"$dir.json"
    for lane in "$dir"/lane*; do
        read -r lane_display lane_prefix <"$lane"
        DISPLAY=$lane_display WINEPREFIX=$lane_prefix "$LUMVEX_ROOT/scripts/wine-run" \
            "$LUMVEX_ROOT/build/win64/tests/window/desktop_holder.exe" </dev/null >/dev/null 2>&1 &
    done
}

# A fresh copy of the prefix for a lane: its files hard-linked, its registry
# copied, without the first prefix's server.
lumvex_prefix_copy() {
    rm -rf "$1"
    cp -al "$WINEPREFIX" "$1"
    cp --remove-destination "$WINEPREFIX"/*.reg "$1/"
    rm -f "$1/wineserver" "$1/.display-test-lock" "$1/.service-test-lock"
}

# Ends what lumvex_test_lanes started beyond lane 1.
lumvex_test_lanes_end() {
    local dir=$LUMVEX_ROOT/build/lanes lane display prefix
    for lane in "$dir"/lane* "$dir"/service*; do
        [ -f "$lane" ] && [ "$(basename "$lane")" != lane1 ] || continue
        read -r display prefix <"$lane"
        WINEPREFIX=$prefix "$LUMVEX_WINESERVER" -k >/dev/null 2>&1 || true
    done
    [ -n "${LUMVEX_LANE_XVFB_PIDS:-}" ] && { kill $LUMVEX_LANE_XVFB_PIDS 2>/dev/null || true; }
    LUMVEX_LANE_XVFB_PIDS=
    rm -rf "$dir" "$dir.json"
    return 0
}

# Runs a command and waits for it so that a signal cuts the wait short: bash
# runs a trap only once the foreground command has ended, and a CTest or a
# build would then run on to its end before anything could stop it.
#   lumvex_run <command> [arguments]
lumvex_run() {
    "$@" &
    wait $!
}

# The scripts' traps: any signal ends the script through its EXIT trap, which
# ends what it started.
#   lumvex_traps '<clean-up commands>'
lumvex_traps() {
    # What runs first goes first: a CTest left running would start its next
    # test, and with it a new Wine server, once the servers are ended.
    trap "lumvex_end_descendants; $1" EXIT
    trap 'exit 143' TERM
    trap 'exit 130' INT
    trap 'exit 129' HUP
}

# Ends every process below this shell, in the foreground or the background,
# with their children: TERM, then KILL for any left after 5 s. Programs Wine
# starts for a Windows program are not children of it: their servers end them
# (wineserver -k, in lumvex_teardown and lumvex_test_lanes_end).
lumvex_end_descendants() {
    local pids= alive i p keep=" ${LUMVEX_XVFB_PID:-} ${LUMVEX_LANE_XVFB_PIDS:-} "
    lumvex_descendants() {
        ps -e -o pid=,ppid= | awk -v root=$$ '
            { parent[$1] = $2 }
            END {
                for (p in parent) {
                    for (q = parent[p]; q > 1; q = parent[q])
                        if (q == root) { print p; break }
                }
            }'
    }
    # The set-up's displays stay for the caller's clean-up, which ends them
    # after the Wine servers: a Wine program whose display went first says on
    # the error output that its X connection broke.
    for p in $(lumvex_descendants); do
        [[ $keep == *" $p "* ]] || pids+=" $p"
    done
    [ -n "$pids" ] || return 0
    # Some are gone by now (the listing's own); a trap under set -e must go on.
    kill -TERM $pids 2>/dev/null || true
    for i in $(seq 50); do
        alive=
        for p in $pids; do
            if kill -0 "$p" 2>/dev/null; then
                alive+=" $p"
            fi
        done
        pids=$alive
        [ -n "$pids" ] || return 0
        sleep 0.1
    done
    kill -KILL $pids 2>/dev/null || true
    return 0
}

# Ends what the set-up started: the prefix's Wine server, with every Windows
# program and service on it, and the private Xvfb. Nothing else of the
# caller's: a shell that sourced this file keeps its own jobs (the scripts'
# traps end their children first, lumvex_traps).
lumvex_teardown() {
    if [ -n "${LUMVEX_WINE_SETUP_PID:-}" ]; then
        kill "$LUMVEX_WINE_SETUP_PID" 2>/dev/null || true
        wait "$LUMVEX_WINE_SETUP_PID" 2>/dev/null || true
        unset LUMVEX_WINE_SETUP_PID
    fi
    # Only our prefix's server: without WINEPREFIX it would be the user's own.
    # It ends every Windows program and service on it. Every step here goes
    # on whatever the one before it found (the traps run under set -e).
    if [ -n "${LUMVEX_WINESERVER:-}" ] && [ -n "${WINEPREFIX:-}" ]; then
        "$LUMVEX_WINESERVER" -k >/dev/null 2>&1 || true
        # Gone before the display goes: a program still on it would complain.
        "$LUMVEX_WINESERVER" -w >/dev/null 2>&1 || true
    fi
    if [ -n "${LUMVEX_XVFB_PID:-}" ]; then
        kill "$LUMVEX_XVFB_PID" 2>/dev/null || true
        wait "$LUMVEX_XVFB_PID" 2>/dev/null || true
        unset LUMVEX_XVFB_PID
    fi
    return 0
}

#   lumvex_setup [--no-display]
lumvex_setup() {
    lumvex_setup_begin "$@" && lumvex_setup_end
}

# The set-up in two halves, so that a build runs while Wine gets ready: making
# a prefix takes a quarter of a minute, most of it waiting. The first half
# installs what is missing and starts the display, then sets up Wine in the
# background (its output in build/wine-setup.log); the second waits for it.
# With --no-display, for programs that open no window, there is no display
# and Wine runs without one.
#   lumvex_setup_begin [--no-display]
lumvex_setup_begin() {
    local display=lumvex_display wine=lumvex_wine
    if [ "${1:-}" = --no-display ]; then
        display=lumvex_no_display
        wine=lumvex_wine_no_display
    fi
    lumvex_install_packages && lumvex_locale && $display && lumvex_wine_env || return 1
    mkdir -p "$LUMVEX_ROOT/build"
    [ -f "$WINEPREFIX/system.reg" ] || echo "setup: creating the Wine prefix $WINEPREFIX (in the background)"
    $wine >"$LUMVEX_ROOT/build/wine-setup.log" 2>&1 &
    LUMVEX_WINE_SETUP_PID=$!
}

lumvex_setup_end() {
    local status=0
    wait "$LUMVEX_WINE_SETUP_PID" || status=$?
    unset LUMVEX_WINE_SETUP_PID
    if [ "$status" -ne 0 ]; then
        cat "$LUMVEX_ROOT/build/wine-setup.log" >&2
        echo "setup: Wine did not start; is another Wine session using $WINEPREFIX?" >&2
        return 1
    fi
}

# Runs a build command (a function of the caller's that configures and builds)
# and reports it on one line: what it builds, from the first step of real
# work on, then how far it is, rewritten in place on a terminal; nothing when
# all is up to date; the end of the build's output when it fails.
#   lumvex_build "<script>: building ..." <command> [arguments]
lumvex_build() {
    local what=$1
    shift
    local - log status started=$SECONDS
    set -o pipefail
    log=$(mktemp)
    # In the background, so that a signal need not wait for the build (lumvex_run).
    if { "$@" 2>&1 | tee "$log" | lumvex_build_progress "$what"; } & wait $!; then
        status=0
    else
        status=$?
    fi
    local outcome="done in $((SECONDS - started)) s"
    [ "$status" -eq 0 ] || outcome="failed"
    if lumvex_build_worked <"$log"; then
        if [ -t 1 ]; then
            printf '\r%s: %s\033[K\n' "$what" "$outcome"
        else
            echo "$what: $outcome"
        fi
    fi
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$log" >&2
        echo "(the whole output: $log)" >&2
        return "$status"
    fi
    rm -f "$log"
}

# Whether a CMake run's output, on standard input, did any work.
lumvex_build_worked() {
    grep -qE '^-- |^\[ *[0-9]+%\] (Building|Linking|Generating)'
}

# Shows a CMake run's output as the one line of lumvex_build.
lumvex_build_progress() {
    local what=$1 line shown= step
    while IFS= read -r line; do
        if [[ $line =~ ^\[\ *([0-9]+)%\]\ (Building|Linking|Generating) ]]; then
            step="${BASH_REMATCH[1]}%"
        elif [[ $line == "-- "* ]]; then
            step=configuring
        else
            continue
        fi
        if [ -t 1 ]; then
            printf '\r%s: %s\033[K' "$what" "$step"
        elif [ -z "$shown" ]; then
            echo "$what"
        fi
        shown=1
    done
}
