#!/usr/bin/env bash
# The README's run command ends everything it started: scripts/run-demo.sh runs in a copy of the
# source tree whose setup step is a stand-in (the programs are this build's), once on a virtual display
# of its own (no display given) and twice on a display the test gives it. In each, once the stand-in
# server answers on port 8008, the demo gets Ctrl-C (SIGINT to its whole process group, as a terminal
# sends it) or SIGTERM (to the script alone). Then the demo must have exited, port 8008 must be free,
# and no process may be left that the demo started: each of them carries the demo's data folder in
# its environment.
#
# Usage: demo_test.sh SOURCE_DIR BIN_DIR
# Exit status: 0 when every case holds, 77 when a program the demo needs is missing, 1 otherwise.
set -uo pipefail

source_dir=$1 bin_dir=$2
for tool in Xvfb xdpyinfo trayer dunst import dbus-daemon lsof python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "skip: $tool is not installed (scripts/setup.sh installs it)"
        exit 77
    fi
done
if lsof -nP -iTCP:8008 -sTCP:LISTEN >/dev/null 2>&1; then
    echo "skip: something else listens on port 8008"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

port_open() {
    python3 -c 'import socket,sys; s=socket.socket(); s.settimeout(1); sys.exit(0 if s.connect_ex(("127.0.0.1", 8008)) == 0 else 1)'
}

# Every process whose environment holds NAME=VALUE, as "pid command" lines.
processes_with() {
    python3 - "$1" <<'PYTHON'
import os, sys
marker = sys.argv[1].encode()
for pid in filter(str.isdigit, os.listdir("/proc")):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            if marker not in f.read().split(b"\0"):
                continue
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            print(pid, f.read().replace(b"\0", b" ").decode(errors="replace"))
    except OSError:
        pass
PYTHON
}

# case name; "virtual" display, or a "given" one with or without a session bus ("bus" or "no-bus");
# the signal and whom it goes to ("group" or "script")
run_case() {
    local name=$1 display=$2 bus=$3 signal=$4 target=$5
    local root=$work/$name
    mkdir -p "$root/scripts" "$root/build"
    cp "$source_dir/scripts/run-demo.sh" "$root/scripts/"
    # The setup step is the real one's stand-in: it records what it was asked to build.
    printf '#!/bin/sh\necho "$@" >"%s/setup-arguments"\n' "$root" >"$root/scripts/setup.sh"
    chmod +x "$root/scripts/setup.sh"
    ln -s "$bin_dir" "$root/build/bin"
    local data=$root/build/demo/data

    local environment=(env -u WAYLAND_DISPLAY -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME="$root")
    if [ "$display" = given ]; then
        environment+=(DISPLAY="$given_display")
    fi
    if [ "$bus" = bus ]; then
        environment+=(DBUS_SESSION_BUS_ADDRESS="$given_bus")
    fi
    # In a session of its own, with Ctrl-C heard as in a terminal: a shell starts a background command
    # with SIGINT ignored, and a script cannot trap a signal ignored when it started.
    python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execvp(sys.argv[1], sys.argv[1:])' "${environment[@]}" "$root/scripts/run-demo.sh" >"$root/demo.log" 2>&1 &
    local demo=$!
    local faults=()
    local answered=
    for _ in $(seq 120); do
        if port_open; then
            answered=yes
            break
        fi
        kill -0 "$demo" 2>/dev/null || break
        sleep 0.5
    done
    [ -n "$answered" ] || faults+=("the server never answered on port 8008")
    # The demo's processes, seen while it runs: the check below must be able to see them.
    local before
    before=$(processes_with "TOLVANE_HOME=$data" | wc -l)
    [ "$before" -ge 2 ] || faults+=("only $before processes carry the demo's data folder while it runs")

    if [ "$target" = group ]; then
        kill -"$signal" -- "-$demo"
    else
        kill -"$signal" "$demo"
    fi
    local ended=
    for _ in $(seq 60); do
        if ! kill -0 "$demo" 2>/dev/null; then
            ended=yes
            break
        fi
        sleep 0.5
    done
    if [ -z "$ended" ]; then
        faults+=("the demo still runs 30 s after SIG$signal")
        kill -KILL -- "-$demo" 2>/dev/null
    fi
    wait "$demo" 2>/dev/null
    local status=$?
    # 128 and the signal's number, as a shell reports a command that a signal ended.
    local expected=$((128 + $(kill -l "$signal")))
    [ -z "$ended" ] || [ "$status" -eq "$expected" ] || faults+=("exit status $status after SIG$signal, expected $expected")
    if port_open; then
        faults+=("port 8008 is still held: $(lsof -nP -iTCP:8008 -sTCP:LISTEN 2>/dev/null | tail -n +2)")
    fi
    local left
    left=$(processes_with "TOLVANE_HOME=$data")
    if [ -n "$left" ]; then
        faults+=("processes of the demo are left: $left")
    fi
    if [ "$(cat "$root/setup-arguments" 2>/dev/null)" != "tolvane-controller tolvane-server tolvane-uninstall" ]; then
        faults+=("the setup step was asked for '$(cat "$root/setup-arguments" 2>/dev/null)'")
    fi
    # What is left is ended here, so that the next case starts clean.
    processes_with "TOLVANE_HOME=$data" | while read -r pid _; do kill -KILL "$pid" 2>/dev/null; done
    TOLVANE_HOME=$data "$bin_dir/tolvane-server" stop >/dev/null 2>&1

    if ((${#faults[@]})); then
        echo "FAIL $name ($before processes while it ran):"
        printf '     %s\n' "${faults[@]}"
        sed 's/^/     demo: /' "$root/demo.log"
        return 1
    fi
    echo "ok   $name: $before processes while it ran, none left, port 8008 free"
}

# The display and the session bus of a desktop, for the second pair of cases; what the bus starts
# (a notification daemon) carries its mark and ends with the test.
first_line() {
    for _ in $(seq 100); do
        [ -s "$1" ] && break
        sleep 0.1
    done
    head -n 1 "$1"
}
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
display_pid=$!
env TOLVANE_DEMO_TEST_DESKTOP="$work" dbus-daemon --session --nofork --nopidfile --print-address=3 \
    3>"$work/bus" >/dev/null 2>&1 &
trap 'processes_with "TOLVANE_DEMO_TEST_DESKTOP=$work" | while read -r pid _; do kill "$pid"; done
      kill "$display_pid" 2>/dev/null; wait; rm -rf "$work"' EXIT
given_display=:$(first_line "$work/display")
given_bus=$(first_line "$work/bus")

failed=0
run_case "virtual-display-ctrl-c" virtual - INT group || failed=1
run_case "virtual-display-sigterm" virtual - TERM script || failed=1
run_case "desktop-ctrl-c" given bus INT group || failed=1
run_case "display-without-bus-sigterm" given no-bus TERM script || failed=1
exit "$failed"
