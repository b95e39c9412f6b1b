#!/usr/bin/env bash
# Validating and moving a 100,000-file folder to a temporary Trash against `du -s` of the same
# folder, and the share of that time spent in the open-file check; then 3,000 small old cache
# folders moved through the Cleaner model against `gio trash` of the same folders, on every
# processor and on 2 of them.
set -euo pipefail
"$1/bin/qivo_bench_trash" "${@:2}"
"$1/bin/qivo_bench_trash_bulk" "${@:2}"
QIVO_BENCH_CPUS=2 "$1/bin/qivo_bench_trash_bulk" "${@:2}"
