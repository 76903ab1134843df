#!/usr/bin/env bash
# Installs what the build needs (Debian 12), then configures and builds.
#   scripts/setup.sh [extra cmake arguments...]
#   scripts/setup.sh --packages-only
# BUILD_DIR selects the build folder (default: build), JOBS the parallel
# build jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make pkg-config qtbase5-dev libqt5sql5-sqlite libsqlite3-dev libqt5charts5-dev
          fonts-wqy-microhei libbenchmark-dev clang-format git python3 poppler-utils ${EXTRA_PACKAGES:-})
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
    else
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
fi
if [ "${1:-}" = "--packages-only" ]; then
    exit 0
fi

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DKESTRO_WERROR=ON "$@" >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}"
