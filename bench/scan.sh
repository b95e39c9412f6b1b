#!/usr/bin/env bash
# A whole Cleaner scan of a synthetic home against `du -s -B1` of the same folder, then the
# Cleaner model scanning a 50,000-file home: first finding, completion, longest main-thread gap.
set -euo pipefail
"$1/bin/qivo_bench_scan" "${@:2}"
"$1/bin/qivo_bench_cleaner_model"
