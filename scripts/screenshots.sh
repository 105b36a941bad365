#!/usr/bin/env bash
# Takes the README's pictures of the window again: the program, built in
# build/, runs under a virtual X server of its own (1920x1080) with a fresh
# home folder and the simulated 384-channel amplifier SIMOK_T005; xdotool
# connects it and moves through the window, ImageMagick takes the pictures
# and scales them to 1280 pixels wide.
#
#   scripts/screenshots.sh [OUTPUT_FOLDER]     (default: docs/images)
#
#   connected.png  connected, every channel live in the channel overview
#   power-density.png  the "Spectrum" tab with the overview closed
#   editor.png     the protocol editor with a step and a ramp
#
# Needs the packages xvfb, xauth, xdotool and imagemagick, and a built
# program (cmake --build build --target tavu). It clicks at the places the
# default layout at 1920x1080 puts the buttons and tabs: after a change of
# the layout, look at the pictures and adjust the coordinates below.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
APP="${TAVU_APP:-$ROOT/build/src/TAVU}"
OUT="${1:-$ROOT/docs/images}"
case "$OUT" in
/*) ;;
*) OUT="$PWD/$OUT" ;;
esac

# Without its own X server yet: start one and run again inside it.
if [ -z "${TAVU_SCREENSHOTS_INNER:-}" ]; then
    for tool in xvfb-run xdotool import convert; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "Missing $tool (packages xvfb, xdotool, imagemagick)." >&2
            exit 1
        fi
    done
    if [ ! -x "$APP" ]; then
        echo "No program at $APP: build it first (cmake --build build --target tavu)." >&2
        exit 1
    fi
    export TAVU_SCREENSHOTS_INNER=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$OUT"
fi

# ImageMagick's convert, not a stand-in of the same name earlier in PATH.
CONVERT=convert
if [ -x /usr/bin/convert ]; then
    CONVERT=/usr/bin/convert
fi

HOME_DIR="$(mktemp -d)"
SHOTS="$(mktemp -d)"
APP_PID=""
cleanup() {
    if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then
        kill "$APP_PID"
        wait "$APP_PID" 2>/dev/null || true
    fi
    rm -rf "$HOME_DIR" "$SHOTS"
}
trap cleanup EXIT

# The id of the first visible window whose name matches, or nothing.
visible_window() {
    { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; } | head -n 1
}

# Waits up to $2 seconds for a visible window named $1; answers its id.
wait_for_window() {
    local name="$1" seconds="$2" id=""
    for _ in $(seq 1 $((seconds * 2))); do
        id="$(visible_window "$name")"
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.5
    done
    echo "No window named $name appeared within $seconds s." >&2
    return 1
}

# Answers the message boxes the program shows (they carry its bare name)
# with Return, until none is left.
dismiss_messages() {
    local id
    for _ in $(seq 1 20); do
        id="$({ xdotool search --onlyvisible --name '^TAVU$' 2>/dev/null || true; } | while read -r w; do
            if [ "$(xdotool getwindowgeometry "$w" | awk '/Geometry/ {print $2}')" != "1x1" ]; then
                echo "$w"
            fi
        done | tail -n 1)"
        [ -z "$id" ] && return 0
        xdotool windowfocus --sync "$id" 2>/dev/null || true
        xdotool key Return
        sleep 1
    done
}

click() {
    xdotool mousemove "$1" "$2" click 1
}

# Drags from ($1, $2) to ($3, $4) in small steps, as a hand would.
drag() {
    xdotool mousemove "$1" "$2" mousedown 1
    sleep 0.3
    local steps=5
    for i in $(seq 1 $steps); do
        xdotool mousemove $(($1 + ($3 - $1) * i / steps)) $(($2 + ($4 - $2) * i / steps))
        sleep 0.2
    done
    xdotool mouseup 1
}

# The whole screen, scaled to 1280 pixels wide with at most 256 colours.
shoot() {
    import -window root "$SHOTS/$1"
    "$CONVERT" "$SHOTS/$1" -resize 1280x -strip -colors 256 \
        -define png:compression-level=9 "$OUT/$1"
    echo "$OUT/$1"
}

mkdir -p "$OUT"
cd "$ROOT"
HOME="$HOME_DIR" XDG_CONFIG_HOME="$HOME_DIR/.config" XDG_RUNTIME_DIR="$HOME_DIR" \
    TAVU_SIMULATED_DEVICES=SIMOK_T005 QT_QPA_PLATFORM=xcb "$APP" &
APP_PID=$!

wait_for_window '^TAVU [0-9]' 30 >/dev/null
# The device list is filled by the first poll of the detector.
sleep 4
click 179 54 # Connect
sleep 3
dismiss_messages
# Two seconds of traces fill the plots.
sleep 6
shoot connected.png

# The floating channel overview: its close button.
overview="$(visible_window '^Channels overview$')"
if [ -n "$overview" ]; then
    eval "$(xdotool getwindowgeometry --shell "$overview")"
    click $((X + WIDTH - 9)) $((Y + 9))
    sleep 1
fi
click 850 88 # the "Spectrum" tab
sleep 6
shoot power-density.png

click 18 111 # the new-protocol button of the protocols dock
naming="$(wait_for_window '^New Protocol$' 10)"
xdotool windowfocus --sync "$naming" 2>/dev/null || true
xdotool key Return
editor="$(wait_for_window 'editor$' 10)"
eval "$(xdotool getwindowgeometry --shell "$editor")"
# From the library into the list of items: a step, then a ramp.
drag $((X + 111)) $((Y + 186)) $((X + 449)) $((Y + 170))
sleep 1
drag $((X + 94)) $((Y + 238)) $((X + 449)) $((Y + 200))
sleep 2
shoot editor.png
