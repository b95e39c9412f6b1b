#!/usr/bin/env bash
# Validating and moving a 100,000-file folder to a temporary Trash against `du -s` of the same
# folder, and the share of that time spent in the open-file check.
set -euo pipefail
exec "$1/bin/qivo_bench_trash" "${@:2}"
