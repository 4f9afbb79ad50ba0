#!/usr/bin/env bash
# Runs a libFuzzer target for a bounded time from a folder of seeds; new inputs go to a scratch copy,
# so the seeds in the source tree stay as they are.
#   run-seeded-fuzz.sh FUZZER SEED_DIR WORK_DIR SECONDS MAX_LEN
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3 seconds=$4 max_len=$5
rm -rf "$work"
mkdir -p "$work/corpus"
cp "$seeds"/* "$work/corpus/"
cd "$work"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=1 corpus
