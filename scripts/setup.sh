#!/usr/bin/env bash
# Installs the Debian packages the project needs (when missing), then
# configures and builds in build/. Sourced by run.sh and test.sh.
set -euo pipefail

TAVU_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TAVU_BUILD_DIR="${TAVU_BUILD_DIR:-$TAVU_ROOT/build}"
# The targets tavu_build builds; empty: all of them.
TAVU_BUILD_TARGETS=()

TAVU_PACKAGES=(
    build-essential cmake pkg-config ccache lld
    qtbase5-dev libqwt-qt5-dev
    libhdf5-dev libfftw3-dev libyaml-cpp-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth python3-stfio locales
    hdf5-tools python3-h5py
)

tavu_install_packages() {
    local missing=()
    for pkg in "${TAVU_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    export DEBIAN_FRONTEND=noninteractive
    if ! $sudo apt-get install -y --no-install-recommends "${missing[@]}"; then
        $sudo apt-get update
        $sudo apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

tavu_build() {
    local jobs
    jobs="$(nproc 2>/dev/null || echo 2)"
    cmake -S "$TAVU_ROOT" -B "$TAVU_BUILD_DIR" -DCMAKE_BUILD_TYPE="${TAVU_BUILD_TYPE:-Release}" "$@"
    if [ ${#TAVU_BUILD_TARGETS[@]} -eq 0 ]; then
        cmake --build "$TAVU_BUILD_DIR" --parallel "$jobs"
    else
        cmake --build "$TAVU_BUILD_DIR" --parallel "$jobs" --target "${TAVU_BUILD_TARGETS[@]}"
    fi
}
