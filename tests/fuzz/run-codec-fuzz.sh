#!/usr/bin/env bash
# Runs the codec's fuzz target for a bounded time: run-codec-fuzz.sh FUZZER SOURCE_DIR WORK_DIR SECONDS
# Seeds: tests/fuzz/codec-corpus; new inputs go to a scratch copy.
set -euo pipefail
fuzzer=$1 src=$2 work=$3 seconds=${4:-20}
rm -rf "$work"
mkdir -p "$work/corpus"
cp "$src"/tests/fuzz/codec-corpus/* "$work/corpus/"
cd "$work"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 corpus
