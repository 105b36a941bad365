#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application from the top
# of the repository (the firmware folder FW/ is resolved against it).
#
# With a display (DISPLAY or WAYLAND_DISPLAY set) the window opens there.
# Without one, the application runs under a virtual X server (xvfb-run),
# unless QT_QPA_PLATFORM already names a platform (for example offscreen).
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
tavu_install_packages
tavu_build "$@"
APP="$TAVU_BUILD_DIR/src/TAVU"
if [ ! -x "$APP" ]; then
    echo "The application was not built."
    exit 1
fi
cd "$TAVU_ROOT"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ]; then
    exec "$APP"
fi
if command -v xvfb-run >/dev/null 2>&1; then
    echo "No display: running under a virtual X server (xvfb-run). Stop it with Ctrl+C."
    exec xvfb-run -a -s "-screen 0 1600x900x24" "$APP"
fi
echo "No display and no xvfb-run: set QT_QPA_PLATFORM=offscreen to run without a window."
exit 1
