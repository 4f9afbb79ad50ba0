#!/usr/bin/env bash
# Run-time library (string list build, sort, Text, write) against Lua 5.4 and Python 3: compare.sh BUILD_DIR
set -euo pipefail
exec python3 "$(dirname "$0")/compare.py" "${1:-build-bench}"
