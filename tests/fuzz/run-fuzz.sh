#!/usr/bin/env bash
# Runs the script fuzz target for a bounded time: run-fuzz.sh FUZZER SOURCE_DIR WORK_DIR SECONDS
# Seeds: the corpus folder and every test script; new inputs go to a scratch copy.
set -euo pipefail
fuzzer=$1 src=$2 work=$3 seconds=${4:-40}
rm -rf "$work"
mkdir -p "$work/corpus"
cp "$src"/tests/fuzz/corpus/* "$src"/tests/script/cases/*.pas "$src"/bench/script/programs/*.pas "$work/corpus/" 2>/dev/null || true
cd "$work"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 corpus
