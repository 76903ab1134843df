#!/usr/bin/env bash
# Sets up and builds (scripts/setup.sh), then starts the demo host with the
# realtime panel, its line running. Without a display it runs headless on the
# offscreen platform and writes out/panel.png, out/history.png, out/trend.png
# and out/pareto.png. A data folder without KestroData.db first gets 30 days
# of generated history (--history-days 30; a later --history-days N wins).
#   scripts/demo.sh [demo options...]   e.g. --rate 20, --stopped, --verbose
# BUILD_DIR selects the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
demo="${BUILD_DIR:-build}/SimHost/Demo/KestroDemo"
history=(--history-days 30)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: running the demo headless (offscreen)."
    mkdir -p out
    QT_QPA_PLATFORM=offscreen "$demo" --cycles 60 --rate 10 --screenshot out "${history[@]}" "$@"
    echo "Screenshots: $(pwd)/out/{panel,history,trend,pareto}.png"
else
    exec "$demo" "${history[@]}" "$@"
fi
