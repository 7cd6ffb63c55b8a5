#!/usr/bin/env bash
# Sets everything up, builds what the demo runs (the controller, the stand-in server and the uninstall
# tool, not the tests and benchmarks), and runs the controller against the stand-in server with a demo
# data folder under build/demo. Without a display, it runs on a virtual display with a tray and a
# notification daemon, and keeps a screenshot of that display in build/demo/screen.png.
# Ctrl-C (SIGINT), SIGTERM and SIGHUP end everything the demo started, the server included: the
# controller leaves a running server running when it ends, so the demo stops it itself.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/setup.sh tolvane-controller tolvane-server tolvane-uninstall

demo=$root/build/demo
mkdir -p "$demo/data" "$demo/config"
export TOLVANE_PEX=$root/build/bin/tolvane-server
export TOLVANE_HOME=$demo/data
# Preferences and login entries of the demo stay in the demo folder.
export XDG_CONFIG_HOME=$demo/config

started=() # what the demo started besides the controller, ended last to first
controller=
pause=
stopped=

# Asks a process the demo started to end and waits for it, 15 seconds at most; then it is killed.
end_process() {
    local pid=$1 tenths=0
    kill -TERM "$pid" 2>/dev/null || return 0
    while kill -0 "$pid" 2>/dev/null && [ "$tenths" -lt 150 ]; do
        sleep 0.1
        tenths=$((tenths + 1))
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

stop_demo() {
    [ -z "$stopped" ] || return 0
    stopped=yes
    # A second Ctrl-C does not cut the clean-up short.
    trap '' INT TERM HUP
    [ -z "$controller" ] || end_process "$controller"
    # After the controller, so that nothing starts the server again.
    timeout 40 "$TOLVANE_PEX" stop >/dev/null 2>&1 || true
    [ -z "$pause" ] || kill -TERM "$pause" 2>/dev/null || true
    local i
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        end_process "${started[i]}"
    done
}
trap 'stop_demo; exit 130' INT
trap 'stop_demo; exit 143' TERM
trap 'stop_demo; exit 129' HUP
trap stop_demo EXIT

# Waits for a line in a file that a process started in the background writes.
first_line() {
    local file=$1 line=
    for _ in $(seq 100); do
        line=$(head -n 1 "$file" 2>/dev/null || true)
        [ -n "$line" ] && break
        sleep 0.1
    done
    echo "$line"
}

# A session bus of the demo's own, for the notifications and the tray.
start_session_bus() {
    rm -f "$demo/bus-address"
    dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$demo/bus-address" &
    started+=($!)
    DBUS_SESSION_BUS_ADDRESS=$(first_line "$demo/bus-address")
    export DBUS_SESSION_BUS_ADDRESS
}

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    # The desktop's session bus where it has one (libdbus also finds it in the runtime folder).
    if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
        start_session_bus
    fi
    echo "Running the Tolvane controller; its icon is in your system tray. Data folder: $TOLVANE_HOME"
    echo "Press Ctrl-C to stop it and the server."
    "$root/build/bin/tolvane-controller" &
    controller=$!
    wait "$controller" || true
    controller=
    exit 0
fi

headless=(trayer dunst imagemagick x11-utils)
missing=()
for package in "${headless[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The virtual desktop's notification daemon and tray on a bus of their own.
start_session_bus
# A virtual display on the first free number.
rm -f "$demo/display"
Xvfb -displayfd 3 -screen 0 1024x640x24 -nolisten tcp 3>"$demo/display" >"$demo/xvfb.log" 2>&1 &
started+=($!)
DISPLAY=:$(first_line "$demo/display")
export DISPLAY
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 28 >/dev/null 2>&1 &
started+=($!)
dunst >/dev/null 2>&1 &
started+=($!)
sleep 0.5
"$root/build/bin/tolvane-controller" &
controller=$!
echo "No display here: the controller runs on a virtual display ($DISPLAY)."
echo "Look at $demo/screen.png, a screenshot taken every 2 seconds. Press Ctrl-C to stop."
while kill -0 "$controller" 2>/dev/null; do
    import -window root "$demo/screen.png.tmp.png" 2>/dev/null && mv "$demo/screen.png.tmp.png" "$demo/screen.png"
    # In the background, so that a signal is handled at once rather than after the sleep.
    sleep 2 &
    pause=$!
    wait "$pause" || true
    pause=
done
wait "$controller" || true
controller=
