#!/usr/bin/env bash
# Runs the codec's fuzz target for a bounded time: run-codec-fuzz.sh FUZZER SOURCE_DIR WORK_DIR SECONDS
# Seeds: tests/fuzz/codec-corpus.
set -euo pipefail
exec "$2/tests/fuzz/run-seeded-fuzz.sh" "$1" "$2/tests/fuzz/codec-corpus" "$3" "${4:-20}" 4096
