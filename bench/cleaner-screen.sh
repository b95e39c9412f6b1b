#!/usr/bin/env bash
# The Cleaner screen streaming a scan of 10,000 findings in the real window on a private X
# server, against the same scan through the model alone: frame intervals, the list shown after
# the scan, and the ratio of the scan times.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../scripts/with-xvfb" env QT_QPA_PLATFORM=xcb "$1/bin/qivo_bench_cleaner_screen" "${@:2}"
