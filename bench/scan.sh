#!/usr/bin/env bash
# A whole Cleaner scan of the synthetic home against `du -s -B1` of the same folder: the engine
# alone, then through the real window on a private X server; then the Cleaner model scanning a
# 50,000-file home: first finding, completion, longest main-thread gap.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$1/bin/qivo_bench_scan" "${@:2}"
"$here/../scripts/with-xvfb" env QT_QPA_PLATFORM=xcb "$1/bin/qivo_bench_scan_window" "${@:2}"
"$1/bin/qivo_bench_cleaner_model"
