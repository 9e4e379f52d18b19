#!/usr/bin/env bash
# Times Quit on a desktop like a user's: Xvfb with openbox and a tray (trayer), a session bus,
# an accessibility bus (QT_ACCESSIBILITY=1), tavimor on a private PulseAudio (or the simulated
# backend). Opens the menu-bar window with the global shortcut, quits with Ctrl+Q (or a click on
# the Quit row) and prints the time from that input to the end of the process.
#   bench/app/measure-quit.sh [tavimor binary] [pulse|simulated] [runs]
#   QUIT_BY_CLICK=1: click the Quit row instead of pressing Ctrl+Q.
# Needs Xvfb, openbox, trayer, xdotool, dbus-run-session; pulseaudio for "pulse". The machine's
# own audio server, display and bus are not touched.
set -euo pipefail
binary=$(realpath "${1:-build-rel/app/tavimor}")
backend=${2:-pulse}
runs=${3:-3}

if [ -z "${MEASURE_QUIT_IN_SESSION:-}" ]; then
    MEASURE_QUIT_IN_SESSION=1 exec dbus-run-session -- "$0" "$binary" "$backend" "$runs"
fi

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
if [ -x /usr/libexec/at-spi-bus-launcher ]; then
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    pids+=($!)
fi
sleep 1
trayer --edge top --align right --widthtype pixel --width 100 --height 24 >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

mkdir -p "$work/home/data" "$work/home/config" "$work/home/runtime" "$work/pulse"
chmod 700 "$work/home/runtime" "$work/pulse"
if [ "$backend" = pulse ]; then
    XDG_RUNTIME_DIR=$work/pulse HOME=$work/pulse pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        -L "module-native-protocol-unix socket=$work/pulse/socket auth-anonymous=1" \
        -L "module-null-sink sink_name=first_out" -L "module-null-sink sink_name=second_out" >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [ -S "$work/pulse/socket" ] && break; sleep 0.1; done
    export PULSE_SERVER=unix:$work/pulse/socket
    unset TAVIMOR_AUDIO_BACKEND
else
    export TAVIMOR_AUDIO_BACKEND=simulated
fi
export XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config XDG_RUNTIME_DIR=$work/home/runtime
export QT_ACCESSIBILITY=1 QT_QPA_PLATFORM=xcb

for run in $(seq "$runs"); do
    rm -f "$XDG_DATA_HOME/Tavimor/log.txt"
    "$binary" >"$work/output.txt" 2>&1 &
    tavimor=$!
    for _ in $(seq 150); do grep -qs "Updating state" "$XDG_DATA_HOME/Tavimor/log.txt" && break; sleep 0.1; done
    sleep 1
    xdotool mousemove 300 200 key ctrl+alt+r
    for _ in $(seq 100); do [ -n "$(xdotool search --onlyvisible --name '^Tavimor$' 2>/dev/null)" ] && break; sleep 0.1; done
    sleep 0.5
    if [ -n "${QUIT_BY_CLICK:-}" ]; then
        eval "$(xdotool getwindowgeometry --shell "$(xdotool search --onlyvisible --name '^Tavimor$' | head -1)")"
        xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 12))
        sleep 0.3
        start=$(date +%s%N)
        xdotool click 1
    else
        start=$(date +%s%N)
        xdotool key ctrl+q
    fi
    status=0
    wait "$tavimor" || status=$?
    end=$(date +%s%N)
    echo "run $run ($backend): status $status, input to end $(((end - start) / 1000000)) ms"
done
