#!/usr/bin/env bash
# Sets up and builds (scripts/setup.sh), then starts the demo host with the
# realtime panel, its line running. Without a display it runs headless on the
# offscreen platform and writes out/panel.png, out/history.png, out/trend.png
# and out/pareto.png, then the month's shift report of KX-100 as
# out/shift-report.pdf with its first page as out/shift-report.png. A data
# folder without KestroData.db first gets 30 days of generated history
# (--history-days 30; a later --history-days N wins).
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
    echo "Screenshots: $(pwd)/out/{panel,sparkline,history,trend,pareto}.png"
    data="$HOME/.local/share/Kavro/KestroDemo"
    args=("$@")
    for ((i = 0; i < ${#args[@]}; i++)); do
        case "${args[$i]}" in
            --data-dir) data="${args[$((i + 1))]:-$data}" ;;
            --data-dir=*) data="${args[$i]#--data-dir=}" ;;
        esac
    done
    "${BUILD_DIR:-build}/tools/report/kestro-report" --db "$data/KestroData.db" \
        --from "$(date -d '30 days ago' '+%F %T')" --to "$(date '+%F %T')" --model KX-100 \
        --line 演示线 --format pdf --out out/shift-report.pdf
    pdftoppm -png -r 70 -f 1 -l 1 -singlefile out/shift-report.pdf out/shift-report
    echo "Shift report: $(pwd)/out/shift-report.pdf, first page out/shift-report.png"
else
    exec "$demo" "${history[@]}" "$@"
fi
