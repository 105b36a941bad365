#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application with
# simulated amplifiers attached.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"
tavu_install_packages
tavu_build "$@"
APP="$TAVU_BUILD_DIR/src/TAVU"
if [ ! -x "$APP" ]; then
    echo "The application was not built."
    exit 1
fi
exec "$APP"
