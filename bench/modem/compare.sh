#!/usr/bin/env bash
# Zmodem and Ymodem: our ends against lrzsz over the same pseudo-terminal link:
#   compare.sh BUILD_DIR [zmodem-down|zmodem-up|ymodem-down|ymodem-up ...]
set -euo pipefail
exec python3 "$(dirname "$0")/compare.py" "${1:-build-bench}" "${@:2}"
