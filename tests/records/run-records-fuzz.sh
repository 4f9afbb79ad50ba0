#!/usr/bin/env bash
# Runs the record engine's fuzz target for a bounded time: run-records-fuzz.sh FUZZER SOURCE_DIR WORK_DIR SECONDS
# Seeds: tests/fuzz/records-corpus.
set -euo pipefail
exec "$2/tests/fuzz/run-seeded-fuzz.sh" "$1" "$2/tests/fuzz/records-corpus" "$3" "${4:-30}" 4096
