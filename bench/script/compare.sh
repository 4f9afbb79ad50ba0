#!/usr/bin/env bash
# Script engine against Lua 5.4 and Python 3, side by side: compare.sh BUILD_DIR [PROGRAM]
set -euo pipefail
exec /usr/bin/python3 "$(dirname "$0")/compare.py" "${1:-build-bench}" "${@:2}"
