#!/usr/bin/env bash
# Runs the BOLD file fuzz target for a bounded time: run-bold-fuzz.sh FUZZER SOURCE_DIR WORK_DIR SECONDS
# Seeds: the corpus folder; new inputs go to a scratch copy.
set -euo pipefail
fuzzer=$1 src=$2 work=$3 seconds=${4:-30}
rm -rf "$work"
mkdir -p "$work/corpus"
cp "$src"/tests/plugins/partners/fuzz/corpus/* "$work/corpus/"
cd "$work"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 corpus
