#!/usr/bin/env bash
# A whole Cleaner scan of a synthetic home against `du -s -B1` of the same folder.
set -euo pipefail
exec "$1/bin/qivo_bench_scan" "${@:2}"
